#pragma once

#include <QDialog>
#include <QString>
#include <optional>

class AddressBookGrid;
class AddressBookModel;
class Dialogs;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QToolBar;
class QToolButton;
class TDataModule1;

// The address book window: the book in a grid with ticks, its adding and editing tool
// bar, the name search, and the choice of entries for the sending page's recipient
// edits. Made once at start; each show reads the book afresh.
class TfrmOdbiorca : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmOdbiorca(QWidget* parent = nullptr);
    ~TfrmOdbiorca() override;

    // The database and the modal interactions; the window reads nothing before this.
    void setUp(TDataModule1& dataModule, Dialogs& dialogs);

    // The modes of the window, as the sending page's buttons open it.
    static QString fileAndPasswordKind() { return QStringLiteral("fileandpassword"); }
    static QString fileKind() { return QStringLiteral("file"); }
    static QString passKind() { return QStringLiteral("pass"); }

    // What "Wybierz" puts into the recipient edits; an edit the mode does not name, or
    // a window closed without choosing, gives nothing, and that edit keeps its text.
    struct Choice
    {
        std::optional<QString> file_to; // for file_to_edt
        std::optional<QString> pass_to; // for pass_to_edt

        // Replaces the texts of the edits the choice names; the other keeps its text.
        void applyTo(QLineEdit* file_to_edt, QLineEdit* pass_to_edt) const;
    };

    // Sets `kind` and shows the window modally through the dialogs.
    Choice chooseRecipients(const QString& kind);

    // The mode of the next show: "fileandpassword", "file" or "pass".
    QString kind = fileAndPasswordKind();

    AddressBookModel* model() const { return m_model; }

protected:
    void showEvent(QShowEvent* event) override;
    // Every way of closing comes here; the window stays open when the save question is
    // answered Yes and the row cannot be stored.
    void done(int result) override;

private:
    void FormShow();
    bool FormClose();
    void Button3Click();
    void choose_btnClick();
    void close_btnClick();
    void dodaj_tbnClick();
    void popraw_tbnClick();
    void zatwierdz_tbnClick();
    void anuluj_tbnClick();
    void usun_tbnClick();
    void dodawanieiedycja_tb_refresh();

    void deleteFromGrid();
    void followModelCurrent(int row);
    void followGridCurrent(const QModelIndex& current);
    void applyTicks();
    void followFocus(QWidget* old, QWidget* now);
    QToolButton* toolButton(const char* name, const QString& caption, const QIcon& icon);

    Dialogs* m_dialogs = nullptr;
    AddressBookModel* m_model = nullptr;
    Choice m_choice;
    bool m_syncing = false;

    QGroupBox* GroupBox1 = nullptr;
    AddressBookGrid* rDBGrid_MS1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QToolBar* dodawanieiedycja_tb = nullptr;
    QToolButton* dodaj_tbn = nullptr;
    QToolButton* popraw_tbn = nullptr;
    QToolButton* zatwierdz_tbn = nullptr;
    QToolButton* anuluj_tbn = nullptr;
    QToolButton* usun_tbn = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* choose_btn = nullptr;
    QPushButton* close_btn = nullptr;
};
