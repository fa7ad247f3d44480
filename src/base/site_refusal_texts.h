#pragma once

// What the user reads when the site refuses a video, the same whichever back-end met the refusal;
// the site's or the tool's own words follow after ": ".
inline constexpr char16_t SITE_BOT_CHECK_TEXT[] =
    u"o site pediu para confirmar que você não é um robô (está bloqueando esta conexão); "
    u"tente de novo daqui a meia hora ou em outra rede";
inline constexpr char16_t SITE_RATE_LIMIT_TEXT[] =
    u"o site limitou os pedidos desta conexão; tente de novo daqui a uma hora";
inline constexpr char16_t SITE_AGE_RESTRICTED_TEXT[] = u"o vídeo tem restrição de idade e só abre com login no site";
inline constexpr char16_t SITE_PRIVATE_TEXT[] = u"o vídeo é privado";
inline constexpr char16_t SITE_UNAVAILABLE_TEXT[] = u"vídeo indisponível";
