#pragma once

class QLineEdit;

namespace PlainField {
// Lets a line edit draw only its text, on whatever lies behind it, through its palette rather than a style sheet:
// a style sheet would keep the text in the colours of the appearance it was first shown in. With bullets, hidden
// text shows "•" for each character.
void apply(QLineEdit* field, bool bullets = false);
} // namespace PlainField
