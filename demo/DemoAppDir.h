#pragma once

#include <QString>

// The demo's program folder (the folder of its executable, no trailing separator; empty when it
// cannot be told). Set at start; tests point it at a temporary folder.
QString DemoAppDir();
void SetDemoAppDir(const QString& folder);
