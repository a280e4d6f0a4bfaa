#include "PasteInto.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>

namespace tremlark::app {

void PasteInto(QLineEdit* edit, const std::function<void()>& changed)
{
    const QString text = QGuiApplication::clipboard()->text().trimmed();
    if (text.isEmpty())
        return;
    edit->setText(text);
    changed();
}

} // namespace tremlark::app
