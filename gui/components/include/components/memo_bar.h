#pragma once
// TMemoBar: a bar under a memo with three small panels: the caret position
// in the text and the text's length, the typing mode ("INSERT" or
// "OVERWRITE"), and the caret's line and column; a click on the last one
// asks for a line to go to. The bar watches one memo at a time through an
// event filter and gives it an overwrite mode switched by the Insert key.
//
// Positions and lengths count a line break as two characters, as the memo
// of the suite's first home did (CR LF): "abc", a line break and "de" is 7
// characters long. Lines are the memo's paragraphs (its memos do not wrap).
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <functional>
#include <optional>

namespace components {

enum class TInsertState { isInsert, isOverwrite };

// A sub-panel of the bar that tells when it is clicked.
class MemoBarPanel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

class TMemoBar : public QFrame {
    Q_OBJECT
public:
    // Asks for a line number: the caption, the prompt; nullopt when the
    // user cancels.
    using LinePrompt =
        std::function<std::optional<QString>(QWidget* parent, const QString& caption, const QString& prompt)>;

    explicit TMemoBar(QWidget* owner = nullptr);
    ~TMemoBar() override;

    QPlainTextEdit* Memo() const { return m_memo; }
    void SetMemo(QPlainTextEdit* memo);
    TInsertState InsertState() const { return m_insertState; }
    int OverwriteCaretWidth() const { return m_overwriteCaretWidth; }
    void setOverwriteCaretWidth(int width) { m_overwriteCaretWidth = width; }
    // Kept for the bar's users: the caret's height follows the memo's line
    // height here.
    int OverwriteCaretHeight() const { return m_overwriteCaretHeight; }
    void setOverwriteCaretHeight(int height) { m_overwriteCaretHeight = height; }

    // The bar's own caption, free for its user (the manager writes titles).
    QString caption() const;
    void setCaption(const QString& text);

    MemoBarPanel* CharsPanel() const { return m_charsPanel; }
    MemoBarPanel* InsertStatePanel() const { return m_insertStatePanel; }
    MemoBarPanel* LocationPanel() const { return m_locationPanel; }

    void UpdateChars();
    void UpdateInsertState();
    void UpdateLocation();
    void ToggleInsertState();
    void ShowOverwriteCaret();
    void GoToLine();

    // The prompt GoToLine opens; the platform's input dialog by default.
    void setLinePrompt(LinePrompt prompt) { m_linePrompt = std::move(prompt); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MemoBarPanel* makePanel(const QString& sample);
    void unhook();

    MemoBarPanel* m_charsPanel = nullptr;
    MemoBarPanel* m_insertStatePanel = nullptr;
    MemoBarPanel* m_locationPanel = nullptr;
    QLabel* m_caption = nullptr;
    QPointer<QPlainTextEdit> m_memo;
    // The watched memo and its viewport as event sources, compared only.
    QObject* m_watchedMemo = nullptr;
    QObject* m_watchedViewport = nullptr;
    TInsertState m_insertState = TInsertState::isInsert;
    int m_overwriteCaretHeight = 16;
    int m_overwriteCaretWidth = 12;
    LinePrompt m_linePrompt;
};

}  // namespace components
