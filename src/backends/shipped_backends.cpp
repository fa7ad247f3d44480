/*
 * Assembles the program's Backends value from two UnbuiltBackend objects, each given its name and
 * installation text, followed by the upgrade advice they share.
 */
#include "shipped_backends.h"

#include "backend_texts.h"
#include "unbuilt_backend.h"

Backends shipped_backends() {
    return Backends{
        std::make_shared<UnbuiltBackend>(QStringLiteral("cliente embutido"),
                                         QStringLiteral("cliente embutido: reinstale o Vostrel-Tube Downloader")),
        std::make_shared<UnbuiltBackend>(QStringLiteral("yt-dlp"),
                                         QStringLiteral("yt-dlp: coloque yt-dlp e ffmpeg ao lado do programa")),
        QString::fromUtf16(UPGRADE_INSTRUCTION)};
}
