#include "destination_folder.h"

#include <QFileInfo>

#include <filesystem>
#include <system_error>

std::optional<QString> prepare_destination_folder(const QString& save_path) {
    const QFileInfo existing(save_path);
    if (existing.exists()) {
        if (existing.isDir()) {
            return std::nullopt;
        }
        // Every back-end would fail later with a far less clear text.
        return QStringLiteral("já existe um arquivo com esse nome");
    }

    const std::filesystem::path folder(save_path.toStdU16String());
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return QString::fromLocal8Bit(error.message());
    }
    return std::nullopt;
}
