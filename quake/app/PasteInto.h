#pragma once

// The "貼り付け" buttons beside the secret fields: what the clipboard holds goes into the field,
// which never shows a stored secret back.

#include <functional>

class QLineEdit;

namespace tremlark::app {

// The clipboard's text, trimmed, into the field, then changed(); an empty clipboard changes nothing.
void PasteInto(QLineEdit* edit, const std::function<void()>& changed);

} // namespace tremlark::app
