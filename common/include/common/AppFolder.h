#pragma once

#include <QString>

// The program's folder (the folder of its executable, no trailing separator; empty when it cannot
// be told). The program sets it at start; tests point it at a temporary folder.
QString AppDir();
void SetAppDir(const QString& folder);

// AppDir joined with a file name by the platform's separator.
QString AppFilePath(const QString& fileName);
