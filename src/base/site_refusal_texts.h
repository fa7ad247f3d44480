#pragma once

// What the user reads when the site refuses a video, the same whichever back-end met the refusal: the
// cause and what to do about it, "cause; what to do" (failure_from_words). The site's or the tool's own
// words are the failure's detail, for the log.
inline constexpr char16_t SITE_BOT_CHECK_TEXT[] =
    u"o site pediu para confirmar que você não é um robô (está bloqueando esta conexão); "
    u"tente de novo daqui a meia hora ou em outra rede";
inline constexpr char16_t SITE_RATE_LIMIT_TEXT[] =
    u"o site limitou os pedidos desta conexão; tente de novo daqui a uma hora";
inline constexpr char16_t SITE_AGE_RESTRICTED_TEXT[] =
    u"o vídeo tem restrição de idade e só abre com login no site; este programa não entra na sua conta, "
    u"tente outro vídeo";
inline constexpr char16_t SITE_PRIVATE_TEXT[] = u"o vídeo é privado; só quem publicou pode assistir";
inline constexpr char16_t SITE_UNAVAILABLE_TEXT[] =
    u"o vídeo não está disponível (foi removido ou o link está errado); confira o link ou tente outro vídeo";
inline constexpr char16_t SITE_MADE_FOR_KIDS_TEXT[] =
    u"o site não entrega vídeos feitos para crianças a este programa; tente outro vídeo";
inline constexpr char16_t SITE_MEMBERS_ONLY_TEXT[] =
    u"o vídeo é exclusivo para membros do canal; só eles podem assistir";
inline constexpr char16_t SITE_PAID_TEXT[] =
    u"o vídeo é pago ou exclusivo para assinantes; só quem pagou pode assistir";
inline constexpr char16_t SITE_COUNTRY_TEXT[] = u"o vídeo não está disponível no seu país; tente outro vídeo";
inline constexpr char16_t SITE_RELOAD_TEXT[] = u"o site pediu para recarregar a página; tente de novo";
inline constexpr char16_t SITE_CLIENT_VERSION_REFUSED_TEXT[] =
    u"o site não aceita mais a versão deste programa; instale a última versão do Vostrel-Tube Downloader";
inline constexpr char16_t SITE_CLIENT_REFUSED_TEXT[] =
    u"o site recusou este programa; tente de novo mais tarde ou instale a última versão do "
    u"Vostrel-Tube Downloader";
inline constexpr char16_t SITE_NO_STREAM_TEXT[] =
    u"o site não ofereceu nenhum arquivo que este programa consiga baixar; tente outro vídeo";
inline constexpr char16_t SITE_OTHER_VIDEO_TEXT[] = u"o site respondeu com outro vídeo; tente de novo";
inline constexpr char16_t SITE_ODD_ANSWER_TEXT[] = u"o site não respondeu como esperado; tente de novo mais tarde";
