#pragma once

#include <QString>

#include <optional>

// Creates `save_path` with every missing parent when nothing exists there yet.
// Returns the reason when the folder cannot be had, nothing when it is ready.
std::optional<QString> prepare_destination_folder(const QString& save_path);
