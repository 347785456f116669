#pragma once

#include <QWidget>

class QLabel;

// The splash window shown while the program starts.
class Tlogo : public QWidget
{
    Q_OBJECT

public:
    explicit Tlogo(QWidget* parent = nullptr);

    // Shows the window and paints it at once, before the event loop runs.
    void showNow();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void FormShow();

    QLabel* Image1 = nullptr; // the program's picture across the top
    QLabel* Image2 = nullptr; // the small database picture at the lower left
    QLabel* Label1 = nullptr; // the product name
    QLabel* Label2 = nullptr; // "SQL" beside the small picture
};
