/*
 * Shows caret position, text length, typing mode and line and column of one attached text editor,
 * and lets a click on the location jump to a line. SetMemo attaches an editor by installing the
 * bar as event filter on it and its viewport. The filter turns key and mouse releases into calls
 * of the Update methods, which read the caret afresh through caretOf. The bar keeps the insert or
 * overwrite mode itself and applies it to an editor on attaching; unhook takes it back before
 * another editor follows or the bar goes.
 */
#include "components/memo_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>

namespace components {
namespace {

// A memo's caret: its position, the text's length and its column, with a
// line break counted as two characters.
struct CaretPlace {
    int position = 0;
    int length = 0;
    int line = 0;    // from 1
    int column = 0;  // from 0
};

CaretPlace caretOf(const QPlainTextEdit& memo) {
    const QTextCursor cursor = memo.textCursor();
    const QTextDocument& doc = *memo.document();
    const int start = cursor.selectionStart();
    const QTextBlock block = doc.findBlock(start);
    CaretPlace p;
    // Each paragraph before the caret's ends in one separator here, in CR LF there.
    p.position = start + block.blockNumber();
    // characterCount includes the separator Qt keeps after the last paragraph, which is no text,
    // so an empty memo has length 0.
    p.length = (doc.characterCount() - 1) + (doc.blockCount() - 1);
    p.line = block.blockNumber() + 1;
    p.column = start - block.position();
    return p;
}

// No value means the dialog was cancelled; an accepted blank entry comes back as an empty string.
std::optional<QString> askWithDialog(QWidget* parent, const QString& caption, const QString& prompt) {
    bool ok = false;
    const QString text = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, QString(), &ok);
    if (!ok) return std::nullopt;
    return text;
}

constexpr int kNormalCaretWidth = 1;

}  // namespace

// Emits on the press, not the release, and only for the left button.
void MemoBarPanel::mousePressEvent(QMouseEvent* event) {
    QLabel::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) emit clicked();
}

TMemoBar::TMemoBar(QWidget* owner) : QFrame(owner), m_linePrompt(askWithDialog) {
    resize(233, 21);
    setMinimumHeight(21);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    m_charsPanel = makePanel(QStringLiteral(" 1000/1000 "));
    m_insertStatePanel = makePanel(QStringLiteral("  OVERWRITE  "));
    m_locationPanel = makePanel(QStringLiteral("Ln: %1 Col: %2").arg(1000).arg(1000));
    m_locationPanel->setCursor(Qt::PointingHandCursor);
    m_locationPanel->setToolTip(QStringLiteral("Click: GoTO Line ..."));
    connect(m_locationPanel, &MemoBarPanel::clicked, this, [this] {
        if (m_memo) GoToLine();
    });
    m_caption = new QLabel(this);
    m_caption->setAlignment(Qt::AlignCenter);
    row->addWidget(m_charsPanel);
    row->addWidget(m_insertStatePanel);
    row->addWidget(m_locationPanel);
    row->addWidget(m_caption, 1);
    UpdateChars();
    UpdateInsertState();
    UpdateLocation();
}

TMemoBar::~TMemoBar() { unhook(); }

// The sample is only measured, not shown. A fixed width keeps the row from shifting as the numbers
// change: sample text, both frame edges and 2 pixels to spare.
MemoBarPanel* TMemoBar::makePanel(const QString& sample) {
    auto* panel = new MemoBarPanel(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setAlignment(Qt::AlignCenter);
    panel->setFixedWidth(fontMetrics().horizontalAdvance(sample) + 2 * panel->frameWidth() + 2);
    return panel;
}

QString TMemoBar::caption() const { return m_caption->text(); }
void TMemoBar::setCaption(const QString& text) { m_caption->setText(text); }

// Has to run while m_memo still points at the old editor, so SetMemo calls it before the
// reassignment.
void TMemoBar::unhook() {
    if (!m_memo) return;
    m_memo->removeEventFilter(this);
    m_memo->viewport()->removeEventFilter(this);
    // Without the bar the memo types as it always did.
    m_memo->setOverwriteMode(false);
    m_memo->setCursorWidth(kNormalCaretWidth);
}

void TMemoBar::SetMemo(QPlainTextEdit* memo) {
    if (memo != m_memo) {
        unhook();
        m_memo = memo;
        m_watchedMemo = memo;
        m_watchedViewport = memo ? memo->viewport() : nullptr;
        if (memo) {
            memo->installEventFilter(this);
            // Mouse events of a scroll area arrive at its viewport and keys at the editor itself,
            // so both need the filter.
            memo->viewport()->installEventFilter(this);
            // The typing mode is the bar's and goes on with the new memo.
            memo->setOverwriteMode(m_insertState == TInsertState::isOverwrite);
            if (m_insertState == TInsertState::isOverwrite) ShowOverwriteCaret();
        }
    }
    UpdateChars();
    UpdateInsertState();
    UpdateLocation();
}

bool TMemoBar::eventFilter(QObject* watched, QEvent* event) {
    // Told apart by address alone: a memo that is being destroyed still
    // sends events while it is no editor any more, and must not be asked
    // anything then. The events acted on below never come from it then.
    if (watched == m_watchedViewport) {
        if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            UpdateLocation();
        // False lets the event go on to the editor; the bar only watches.
        return false;
    }
    if (watched != m_watchedMemo) return false;
    switch (event->type()) {
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(event);
            // Repeats of a held key are skipped, so the panels catch up at the real release and a
            // held Insert flips the mode once.
            if (key->isAutoRepeat()) break;
            UpdateChars();
            UpdateLocation();
            if (key->key() == Qt::Key_Insert) ToggleInsertState();
            break;
        }
        case QEvent::FocusIn:
            if (m_insertState == TInsertState::isOverwrite) ShowOverwriteCaret();
            break;
        default: break;
    }
    return false;
}

// The mode flips even without a memo; SetMemo hands it to the next one.
void TMemoBar::ToggleInsertState() {
    if (m_insertState == TInsertState::isOverwrite) {
        m_insertState = TInsertState::isInsert;
        if (m_memo) {
            m_memo->setOverwriteMode(false);
            m_memo->setCursorWidth(kNormalCaretWidth);
        }
    } else {
        m_insertState = TInsertState::isOverwrite;
        if (m_memo) m_memo->setOverwriteMode(true);
        ShowOverwriteCaret();
    }
    UpdateInsertState();
}

void TMemoBar::ShowOverwriteCaret() {
    if (m_memo) m_memo->setCursorWidth(m_overwriteCaretWidth);
}

void TMemoBar::UpdateChars() {
    if (!m_memo) {
        m_charsPanel->setText(QStringLiteral("0/0"));
        return;
    }
    const CaretPlace p = caretOf(*m_memo);
    m_charsPanel->setText(QStringLiteral("%1/%2").arg(p.position).arg(p.length));
}

void TMemoBar::UpdateInsertState() {
    if (!m_memo) {
        m_insertStatePanel->setText(QStringLiteral("?"));
        return;
    }
    m_insertStatePanel->setText(m_insertState == TInsertState::isOverwrite ? QStringLiteral("OVERWRITE")
                                                                           : QStringLiteral("INSERT"));
}

void TMemoBar::UpdateLocation() {
    int line = 0;
    int column = 0;
    if (m_memo) {
        const CaretPlace p = caretOf(*m_memo);
        line = p.line;
        column = p.column;
    }
    m_locationPanel->setText(QStringLiteral("Ln: %1 Col: %2").arg(line).arg(column));
}

void TMemoBar::GoToLine() {
    if (!m_memo) return;
    const int lines = m_memo->blockCount();
    const auto answer =
        m_linePrompt(this, QStringLiteral("Go To line"), QStringLiteral("Line number (1 - %1)").arg(lines));
    if (!answer) return;
    bool ok = false;
    const int line = answer->trimmed().toInt(&ok);
    // Anything but a line of the memo leaves the caret where it is.
    if (!ok || line < 1 || line > lines) return;
    QTextCursor cursor(m_memo->document()->findBlockByNumber(line - 1));
    m_memo->setTextCursor(cursor);
    m_memo->ensureCursorVisible();
    UpdateChars();
    UpdateLocation();
}

}  // namespace components
