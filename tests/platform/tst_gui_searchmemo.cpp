/*
 * Checks the find bar of SearchMemo: Ctrl+F shows and focuses the field, and Enter searches
 * without editing the text. findNext moves on without regard to case and wraps, and Escape hides
 * the field. A read-only memo lists both search actions.
 */
#include "platform/widgets/SearchMemo.h"
#include "support/GuiTestMain.h"

#include <QLineEdit>

// The search menu of the log and status memos.
class TestSearchMemo : public QObject
{
    Q_OBJECT

private slots:
    void findsNextOccurrenceAndWraps()
    {
        SearchMemo memo;
        // "Alpha" starts at 11: "alpha beta" is 10 characters, plus the line break.
        memo.setPlainText(QStringLiteral("alpha beta\nAlpha gamma\nbeta"));
        memo.resize(400, 200);
        memo.show();
        QVERIFY(QTest::qWaitForWindowActive(&memo));

        QTest::keyClick(&memo, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(memo.findField()->isVisible());
        QVERIFY(memo.findField()->hasFocus());

        QTest::keyClicks(memo.findField(), QStringLiteral("alpha"));
        QTest::keyClick(memo.findField(), Qt::Key_Return);
        QCOMPARE(memo.toPlainText(), QStringLiteral("alpha beta\nAlpha gamma\nbeta")); // Enter stays in the field
        // The first find starts at the top and selects "alpha" at 0.
        QCOMPARE(memo.textCursor().selectionStart(), 0);

        // Case does not matter, and the search goes round from the end to the top.
        QVERIFY(memo.findNext());
        QCOMPARE(memo.textCursor().selectedText(), QStringLiteral("Alpha"));
        QCOMPARE(memo.textCursor().selectionStart(), 11);
        QVERIFY(memo.findNext());
        // After the last match the search wraps to the first one at 0.
        QCOMPARE(memo.textCursor().selectionStart(), 0);

        memo.findField()->setText(QStringLiteral("delta"));
        // A word with no match makes findNext return false.
        QVERIFY(!memo.findNext());

        QTest::keyClick(memo.findField(), Qt::Key_Escape);
        QVERIFY(!memo.findField()->isVisible());
    }

    void readOnlyMemoOffersTheSearchInItsMenu()
    {
        SearchMemo memo;
        memo.setReadOnly(true);
        // Texts of the actions set on the memo itself, matched by their Polish labels.
        const QStringList texts = [&] {
            QStringList list;
            for (const QAction* action : memo.actions())
                list << action->text();
            return list;
        }();
        QVERIFY(texts.contains(QStringLiteral("Znajdź...")));
        QVERIFY(texts.contains(QStringLiteral("Znajdź następny")));
    }
};

VELMORA_GUI_TEST_MAIN(TestSearchMemo)
#include "tst_gui_searchmemo.moc"
