#include "TextLimit.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// The part of `after` to remove when an edit went over the limit: the text that was there stays,
// and of what was typed or pasted as much as fits, at the place it went in. `newlineCost` is what a
// line break counts.
std::pair<qsizetype, qsizetype> Overflow(const QString& before, const QString& after, std::size_t chars,
                                         std::size_t newlineCost) {
    const qsizetype shortest = std::min(before.size(), after.size());
    qsizetype head = 0;
    while (head < shortest && before[head] == after[head]) {
        ++head;
    }
    if (head > 0 && after[head - 1].isHighSurrogate()) {
        --head;
    }
    qsizetype tail = 0;
    while (tail < shortest - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) {
        ++tail;
    }
    if (tail > 0 && after[after.size() - tail].isLowSurrogate()) {
        --tail;
    }
    auto cost = [newlineCost](QChar c) -> std::size_t {
        return c.isLowSurrogate() ? 0 : c == QLatin1Char('\n') ? newlineCost : 1;
    };
    std::size_t used = 0;
    for (qsizetype i = 0; i < head; ++i) {
        used += cost(after[i]);
    }
    for (qsizetype i = after.size() - tail; i < after.size(); ++i) {
        used += cost(after[i]);
    }
    qsizetype take = head;
    const qsizetype insertedEnd = after.size() - tail;
    while (take < insertedEnd) {
        const qsizetype step = after[take].isHighSurrogate() && take + 1 < insertedEnd ? 2 : 1;
        if (used + cost(after[take]) > chars) {
            break;
        }
        used += cost(after[take]);
        take += step;
    }
    return {take, insertedEnd};
}

} // namespace

namespace Gui {

std::size_t CharCount(const QString& text) {
    std::size_t count = 0;
    for (const QChar c : text) {
        if (!c.isLowSurrogate()) {
            ++count;
        }
    }
    return count;
}

void LimitChars(QLineEdit* edit, std::size_t chars) {
    // Only the operator's typing and pasting is held to the limit; a stored value is shown whole.
    auto last = std::make_shared<QString>(edit->text());
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit, chars, last](const QString& text) {
        if (CharCount(text) <= chars || !edit->isModified()) {
            *last = text;
            return;
        }
        const auto [from, to] = Overflow(*last, text, chars, 1);
        const QString fitted = text.left(from) + text.mid(to);
        *last = fitted;
        {
            const QSignalBlocker block(edit);
            edit->setText(fitted);
        }
        edit->setModified(true);
        edit->setCursorPosition(static_cast<int>(from));
        emit edit->textChanged(fitted);
        QApplication::beep();
    });
}

void LimitChars(QPlainTextEdit* edit, std::size_t chars, std::size_t newlineCost) {
    // The document says where the last change went in and how long it is; a text loaded with the
    // field's signals blocked is not cut.
    auto change = std::make_shared<std::pair<int, int>>(0, -1);
    QObject::connect(edit->document(), &QTextDocument::contentsChange, edit,
                     [change](int position, int, int added) {
                         *change = {position, added};
                     });
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, chars, newlineCost, change] {
        const QString text = edit->toPlainText();
        auto cost = [newlineCost](QChar c) -> std::size_t {
            return c.isLowSurrogate() ? 0 : c == QLatin1Char('\n') ? newlineCost : 1;
        };
        std::size_t used = 0;
        for (const QChar c : text) {
            used += cost(c);
        }
        if (used <= chars) {
            return;
        }
        const qsizetype from = std::clamp<qsizetype>(change->first, 0, text.size());
        const qsizetype to = change->second < 0
                                 ? text.size()
                                 : std::clamp<qsizetype>(from + change->second, from, text.size());
        for (qsizetype i = from; i < to; ++i) {
            used -= cost(text[i]);
        }
        // Of what went in, as much as fits, never splitting a surrogate pair.
        qsizetype take = from;
        while (take < to) {
            const qsizetype step = text[take].isHighSurrogate() && take + 1 < to ? 2 : 1;
            if (used + cost(text[take]) > chars) {
                break;
            }
            used += cost(text[take]);
            take += step;
        }
        // Removed as an edit of its own, so the field's modified state and undo stay right.
        QTextCursor c = edit->textCursor();
        c.setPosition(static_cast<int>(take));
        c.setPosition(static_cast<int>(to), QTextCursor::KeepAnchor);
        c.removeSelectedText();
        edit->setTextCursor(c);
        QApplication::beep();
    });
}

QString ToCrLf(const QString& text) {
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return out;
}

} // namespace Gui
