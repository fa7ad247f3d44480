#pragma once

// What the user reads about each back-end: its short name and how to install it.

inline constexpr char16_t STREAM_DISPLAY_NAME[] = u"cliente embutido";
inline constexpr char16_t STREAM_INSTALL_INSTRUCTION[] =
    u"cliente embutido: já vem com o programa e precisa do suporte a TLS do Qt (pasta \"tls\" ao lado dele); "
    u"reinstale o Vostrel-Tube Downloader";

inline constexpr char16_t EXTRACTOR_DISPLAY_NAME[] = u"yt-dlp";
inline constexpr char16_t EXTRACTOR_INSTALL_INSTRUCTION[] =
    u"yt-dlp: coloque o yt-dlp (yt-dlp.exe no Windows) na pasta do programa ou no PATH; com o suporte a TLS do "
    u"Qt o programa baixa o seu próprio yt-dlp";

// The status lines of the steps besides a transfer.
inline constexpr char16_t FETCHING_YT_DLP_STATUS[] = u"Baixando o yt-dlp…";
inline constexpr char16_t FETCHING_DENO_STATUS[] = u"Baixando o Deno…";
inline constexpr char16_t OUTRUN_YT_DLP_STATUS[] = u"O yt-dlp estava desatualizado; baixando a versão atual…";
inline constexpr char16_t JOINING_STATUS[] = u"Juntando vídeo e áudio…";
inline constexpr char16_t CONVERTING_STATUS[] = u"Convertendo para MP3…";

// The one line of advice, shared by both back-ends, for a download that failed, as it is true for the
// yt-dlp this user has: one of their own, the program's own copy, or none.
inline constexpr char16_t UPGRADE_INSTRUCTION[] =
    u"atualize o yt-dlp com \"yt-dlp -U\" (ou baixe a versão mais recente) e instale a última versão do "
    u"Vostrel-Tube Downloader";
inline constexpr char16_t OWN_YT_DLP_UPGRADE_INSTRUCTION[] =
    u"o programa mantém o próprio yt-dlp atualizado; instale a última versão do Vostrel-Tube Downloader";
inline constexpr char16_t NO_YT_DLP_UPGRADE_INSTRUCTION[] = u"instale a última versão do Vostrel-Tube Downloader";
