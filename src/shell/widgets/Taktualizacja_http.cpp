#include "shell/widgets/Taktualizacja_http.h"

#include "shell/widgets/Pictures.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

Taktualizacja_http::Taktualizacja_http(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("aktualizacja_http"));
    setWindowTitle(QStringLiteral("Aktualizacja"));

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setAccessibleName(QStringLiteral("Dziennik zdarzeń"));

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setIconSize(QSize(48, 48));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ToolButton1 = new QToolButton(ToolBar1);
    ToolButton1->setObjectName(QStringLiteral("ToolButton1"));
    ToolButton1->setText(QStringLiteral("Sprawdź aktualizacje"));
    ToolButton1->setIcon(Pictures::icon(Pictures::Icon::CheckUpdate));
    ToolButton1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ToolButton1->setIconSize(QSize(48, 48));
    ToolBar1->addWidget(ToolButton1);
    connect(ToolButton1, &QToolButton::clicked, this, &Taktualizacja_http::ToolButton1Click);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(ToolBar1);
    bottom->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Memo1, 1);
    layout->addWidget(ProgressBar1);
    layout->addLayout(bottom);

    resize(475, 475);
}

void Taktualizacja_http::addLine(const QString& line)
{
    Memo1->appendPlainText(line);
}

void Taktualizacja_http::showLog()
{
    show();
    raise();
}

void Taktualizacja_http::ToolButton1Click() {}
