// TypeIntoEdit: what an operator does in an edit box: replace its text key by key, then commit.
#pragma once

#include <QLineEdit>
#include <QString>
#include <QTest>

// Selects the whole text, types text over it key by key, and commits the edit with Enter.
inline void TypeIntoEdit(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}
