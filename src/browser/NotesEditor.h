#pragma once

#include <QTextEdit>

// The multi-line notes field of the item editor: plain text only (pasted rich text arrives as text, images are
// refused), 13-point text with 4 points between lines, a hint drawn inside the empty field, focus reported both
// ways, and a bound text that never replaces what an input method is still composing.
class NotesEditor : public QTextEdit {
    Q_OBJECT
public:
    explicit NotesEditor(const QString& placeholder = {}, QWidget* parent = nullptr);

    // The owner's text. Ignored while an input method composes; the next committed edit reports the view's text.
    // Characters the user did not edit come back exactly as given (CR LF, no-break spaces, Unicode separators).
    void setBoundText(const QString& text);
    QString boundText() const { return m_text; }
    void setPlaceholder(const QString& hint);
    QString placeholder() const { return m_hint; }
    // The owner's focus state: true asks for keyboard focus on the next turn of the event loop, unless the owner
    // has set it back to false by then; false never takes focus away.
    void setFocusRequested(bool focused);
    bool isComposing() const { return m_composing; }

    static constexpr int horizontalInset = 12;
    static constexpr int verticalInset = 10;
    static constexpr qreal lineSpacing = 4;
    // Where the first typed character (and the hint) appears, in viewport coordinates.
    QPointF textOrigin() const;

signals:
    // Every edit, with the whole text.
    void textEdited(const QString& text);
    // Focus gained or lost, reported on the next turn of the event loop.
    void focusChanged(bool focused);

protected:
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    void applyFormats();
    void applyColors();
    void contentsEdited();

    QString m_hint;
    // The text as the owner holds it and the document's raw text it was last in step with.
    QString m_text;
    QString m_raw;
    // The owner's text as last set, and its raw form: edits that lead back to it give it back exactly.
    QString m_boundText;
    QString m_boundRaw;
    bool m_composing = false;
    bool m_focusRequested = false;
    bool m_settingText = false;
};
