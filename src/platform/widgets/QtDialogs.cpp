#include "platform/widgets/QtDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

QWidget* owner()
{
    return QApplication::activeWindow();
}

// Qt makes a button box the focus proxy of its default button, and the box, a nameless
// group, then reports the focus to assistive technology as well as the button that has it.
// The focus is the button's alone.
void withoutFocusProxies(QDialog& window)
{
    for (QDialogButtonBox* buttons : window.findChildren<QDialogButtonBox*>())
        buttons->setFocusProxy(nullptr);
}

// A Yes/No box; true only when Yes was pressed, so closing the box counts as No.
bool askYesNo(const QString& caption, QMessageBox::Icon icon, const QString& text)
{
    QMessageBox box(icon, caption, text, QMessageBox::NoButton, owner());
    box.setTextFormat(Qt::PlainText);
    QPushButton* yes = box.addButton(QStringLiteral("Tak"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("Nie"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    withoutFocusProxies(box);
    box.exec();
    return box.clickedButton() == yes;
}

} // namespace

void QtDialogs::message(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Velmora"), text, QMessageBox::NoButton, owner());
    // Messages carry file names and server replies: never let a box guess they are markup.
    box.setTextFormat(Qt::PlainText);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    withoutFocusProxies(box);
    box.exec();
}

bool QtDialogs::question(const QString& text)
{
    return askYesNo(QStringLiteral("Potwierdzenie"), QMessageBox::Question, text);
}

bool QtDialogs::updateOffer(const QString& text)
{
    return askYesNo(QStringLiteral("Informacja"), QMessageBox::NoIcon, text);
}

QStringList QtDialogs::openFileNames(const QString& caption, const QString& filter)
{
    return QFileDialog::getOpenFileNames(owner(), caption, QString(), filter);
}

QString QtDialogs::openFileName(const QString& caption, const QString& filter)
{
    return QFileDialog::getOpenFileName(owner(), caption, QString(), filter);
}

QString QtDialogs::saveFileName(const QString& caption, const QString& filter, const QString& suggested,
                                bool askOverwrite)
{
    return QFileDialog::getSaveFileName(owner(), caption, suggested, filter, nullptr,
                                        askOverwrite ? QFileDialog::Options() : QFileDialog::DontConfirmOverwrite);
}

QString QtDialogs::existingDirectory(const QString& caption, const QString& start)
{
    return QFileDialog::getExistingDirectory(owner(), caption, start);
}

int QtDialogs::execModal(QDialog* window)
{
    // A window already shown without modality would stay modeless under exec().
    if (window->isVisible() && !window->isModal())
        window->hide();
    return window->exec();
}

void QtDialogs::unexpectedError(const QString& report)
{
    QDialog window(owner());
    window.setObjectName(QStringLiteral("unexpectedErrorReport"));
    window.setWindowTitle(QStringLiteral("Nieoczekiwany błąd"));

    auto* icon = new QLabel(&window);
    const int side = window.style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
    icon->setPixmap(window.style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(side, side));
    auto* headline = new QLabel(QStringLiteral("Szczegóły błędu:"), &window);
    headline->setWordWrap(true);

    auto* text = new QPlainTextEdit(report, &window);
    text->setObjectName(QStringLiteral("reportText"));
    text->setReadOnly(true);
    text->setAccessibleName(QStringLiteral("Raport błędu"));

    auto* buttons = new QDialogButtonBox(&window);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    QPushButton* copy = buttons->addButton(QStringLiteral("Kopiuj raport"), QDialogButtonBox::ActionRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &window, &QDialog::accept);
    QObject::connect(copy, &QPushButton::clicked, text, [text] {
        text->selectAll();
        text->copy();
    });

    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addWidget(headline, 1);
    auto* layout = new QVBoxLayout(&window);
    layout->addLayout(top);
    layout->addWidget(text, 1);
    layout->addWidget(buttons);
    window.resize(520, 320);
    withoutFocusProxies(window);
    window.exec();
}
