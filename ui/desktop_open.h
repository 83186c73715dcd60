#pragma once
// Opening a listed file with the program the desktop has for it.

#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>

namespace velmora::ui {

// Hands `file` to the desktop's opener (xdg-open) and returns at once. The
// opener runs in a session of its own and outlives this program; when it
// ends saying it found no program for the file, or could not open it,
// `failed` is called on this thread with the message to show. Without an
// opener `failed` is called at once. Nothing is written to standard error.
void OpenFileOnDesktop(const std::filesystem::path& file, QObject* context,
                       std::function<void(const QString& message)> failed);

}  // namespace velmora::ui
