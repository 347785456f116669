#pragma once

#include "delivery/SendCollaborators.h"

#include <functional>

class PackageSession;

// The package of the sending page as the send sees it: the session's state, the build
// the page performs, and the session's renewal (a new default name, then a new password).
class SessionSendPackage : public SendPackage
{
public:
    SessionSendPackage(PackageSession& session, std::function<bool(bool hideNames)> build);

    bool isReady() const override;
    bool build(bool hideNames) override;
    QString fileName() const override;
    qint32 fileId() const override;
    QStringList fileContent() const override;
    void markNotReady() override;
    void renew() override;

private:
    PackageSession& m_session;
    std::function<bool(bool)> m_build;
};
