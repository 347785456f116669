#pragma once

#include "delivery/SendCollaborators.h"

#include <functional>

class PackageSession;

// The package of the sending page as the send sees it: the session's state, the build
// and the renewal the window performs (a new default name, then a new password).
class SessionSendPackage : public SendPackage
{
public:
    SessionSendPackage(PackageSession& session, std::function<bool(bool hideNames)> build, std::function<void()> renew);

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
    std::function<void()> m_renew;
};
