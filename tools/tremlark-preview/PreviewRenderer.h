#pragma once

#include "quake/EewComposer.h"

#include <QString>
#include <QStringList>

#include <optional>

// Renders record lines the way the settings window's sample output shows them.
struct TPreviewOptions
{
    std::optional<QStringList> Template; // replaces the default template of every record kind
    tremlark::TComposeContext Context{tremlark::DefaultAreaCode, tremlark::DefaultGoogleMapsURL()};
};

// Text + CR LF + image path; nothing for record types that produce no tweet.
std::optional<QString> RenderPreview(const QString& record, const TPreviewOptions& options);
