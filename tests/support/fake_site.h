#pragma once

#include "loopback_http_server.h"
#include "stream/site_config.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

// One entry of a player response, in the site's shape.
struct FakeFormat {
    int itag;
    QString media;  // a file served below /media/, or a full address
    QString mime;
    int height = 0;
    std::optional<qint64> announced_size{};  // contentLength, when the site gives it
    int bitrate = 100000;
    QString quality_label{};  // the site's label; "<height>p" when empty
    QJsonObject extra{};      // further fields as the site names them: audioTrack, isDrc, targetDurationSec, type
};

// A thumbnail the player response lists; `address` is a path on the fake site or a full address.
struct FakeThumbnail {
    QString address;
    int width;
    int height;
};

// Where a player answer announces its pre-roll ads, in the site's two shapes. Each shape also holds an ad
// that plays later in the video, ten times as long, which no wait is for.
enum class AdShape {
    placement,  // adPlacements[].adPlacementRenderer of kind AD_PLACEMENT_KIND_START, in a linear sequence
    slot,       // adSlots[].adSlotRenderer triggered SLOT_TRIGGER_EVENT_BEFORE_CONTENT, in a sequential layout
};
// How an ad tells its time.
enum class AdTime { skip_offset, length_seconds };  // skipOffsetMilliseconds, or playerVars' length_seconds

// The video site played on 127.0.0.1, as it behaves since late 2026. The API answers POSTs below
// /youtubei/v1/: visitor_id hands out visitor ids; player answers with the response set by the test
// (with a fresh visitor id and stream addresses tagged with the asking client version and the number
// of the answer), or with the bot check when the request carries no visitor id it handed out (or one
// it was told to challenge); the bot check carries a fresh id too. The iOS producer client is answered
// only the response's H.264 and AAC streams. /media/ serves files with Range and refuses what the real site refuses
// (no range, open or too large ranges, an address asked for before its answer's pre-roll ads would have
// played, and the conditions set below), and any other GET answers what set_page gave for its path, or 404.
class FakeSite final {
public:
    static inline const QString VIDEO_ID = QStringLiteral("M4gD1WSo5mA");

    explicit FakeSite(quint16 port = 0);

    void set_player(QByteArray body);
    // The channel and thumbnails that the next responses built from formats name in their videoDetails.
    void set_details(const QString& channel, const QList<FakeThumbnail>& thumbnails);
    void set_player(const QString& title, const QList<FakeFormat>& single_file, const QList<FakeFormat>& adaptive);
    // What clients of `client_version` are answered instead of the common response.
    void set_player_for(const QString& client_version, QByteArray body);
    // The site's streams of late 2026: no single-file format, adaptive 137, 136, 134, 243, 160, 139, 140,
    // 251 in its order, each served from `media` (itag → a name given to serve()), sizes announced; and
    // `single_file` before them.
    void set_late_player(const QString& title, const QMap<int, QString>& media,
                         const QList<FakeFormat>& single_file = {});
    void serve(const QString& name, const QString& path, std::optional<qint64> close_after = std::nullopt,
               int drip_delay_ms = 0);
    // Serves `name` slowly: `chunk_bytes` every `delay_ms`, so a transfer can be watched and stopped.
    void serve_slowly(const QString& name, const QString& path, qint64 chunk_bytes, int delay_ms);
    // Player calls are answered only after `delay_ms` (the server does nothing else meanwhile).
    void delay_player(int delay_ms);
    void set_page(const QByteArray& path, const HttpResponse& response);
    // Stream addresses name this origin ("https://host") instead of the server's own address.
    void set_media_origin(const QString& origin);

    // Both API calls of this client version are refused: 400 FAILED_PRECONDITION, or 403.
    void refuse_client_version(const QString& version, int status = 400);
    // Streams listed to this client version answer 403.
    void refuse_streams_of(const QString& version);
    // The next `count` player calls answer "The page needs to be reloaded.".
    void ask_to_reload(int count = 1);
    // Visitor ids handed out so far are no longer accepted.
    void expire_visitor_ids();
    // The visitor-id call answers without one.
    void stop_handing_out_visitor_ids();
    // The next `count` visitor ids handed out get the bot check.
    void challenge_visitor_ids(int count);
    // The next visitor-id call hands out `value`, accepted from then on.
    void hand_out_visitor_id(const QString& value);
    // Streams listed in the answer to this visitor id answer 403.
    void refuse_streams_of_visitor(const QString& visitor_id);
    // Streams answer 403 unless fetched with the User-Agent of the player call that listed them.
    void bind_streams_to_user_agent();
    // Player calls of the visionOS client are refused what the site made for kids (every video here).
    void refuse_made_for_kids_to_visionos();
    // Every player call of the visionOS client gets the bot check, whatever visitor id it carries.
    void bot_check_every_visionos_call();
    // Player calls pass only with a visitor id that a bot check carried (URL-encoded there); ids minted by
    // the visitor-id call or carried by other answers get the bot check.
    void pass_only_ids_the_bot_check_carried();
    // Ranges larger than `bytes` answer 403 (10 MiB unless told: what the real site serves at full speed).
    void limit_ranges(qint64 bytes);
    // The next `count` stream answers close the connection after `bytes` bytes of body.
    void cut_streams(int count, qint64 bytes);
    // The next `count` stream answers are HTTP `status`.
    void fail_streams(int count, int status);

    // Links that fail often. The streams are served from a host of their own that resets `resets` of
    // every `of_every` new connections before a byte is read, and closes every connection after one answer.
    void serve_streams_from_a_flaky_host(int resets, int of_every);
    // An address of a stream is refused (403) a range that would take it past `bytes` served; a new
    // player call hands out new ones.
    void expire_addresses_after(qint64 bytes);
    // Every answer after the first lists each stream one byte longer: another file under the same itag.
    void resize_streams_after_the_first_listing();
    // The file `name` changes between a cut and the resume: the first answer serves `before` (another
    // file of the same size) and is cut after `cut_after` bytes, later ones serve the file given to
    // serve(). Each version has its ETag and Last-Modified; `honour_if_range` answers a request whose
    // If-Range names the old version with the whole new file, as HTTP says, else the range is served.
    void change_file_after_a_cut(const QString& name, const QString& before, qint64 cut_after, bool honour_if_range);

    // Every player answer announces a pre-roll ad of `seconds`. The stream host refuses (403) an address
    // of an answer asked for before `enforced_ms` (the ad's time unless told) have passed since that
    // answer, and from then on every address of that answer, for good.
    void show_preroll_ads(AdShape shape, int seconds, AdTime told = AdTime::skip_offset,
                          std::optional<int> enforced_ms = std::nullopt);
    // Answers to `client_version` after its first one leave out the streams `itags`.
    void list_only_in_the_first_answer(const QString& client_version, const QList<int>& itags);
    // For every stream request so far, in order: the ms from the player answer that listed its address to
    // the request.
    QList<qint64> stream_request_leads_ms() const;

    // The client's settings for this site: the site's own link hosts, plus `extra_link_host`.
    SiteConfig config(const QString& extra_link_host = {}) const;
    QString url(const QString& path) const { return server_.url(path); }
    QList<HttpRequest> requests() const;
    void use_tls(const QSslCertificate& certificate, const QSslKey& key) { server_.use_tls(certificate, key); }
    QStringList media_requests() const;
    // The "context.client" of an API call: who is asking.
    static QJsonObject client_of(const HttpRequest& request);
    // The API calls so far, as "visitor_id 1.04" or "player 1.02".
    QStringList api_calls() const;

private:
    struct Media {
        QString path;
        std::optional<qint64> close_after;
        int drip_delay_ms = 0;
        qint64 drip_bytes = 0;
    };
    struct Listing {  // who asked for a player answer, and when its addresses are served
        QString visitor_id;
        QByteArray user_agent;
        qint64 answered_ns = 0;      // on clock_
        qint64 streams_from_ns = 0;  // the end of its pre-roll ad's time, as the stream host enforces it
        bool burned = false;         // asked for too early: refused for good
    };
    struct Preroll {
        AdShape shape;
        int seconds;
        AdTime told;
        int enforced_ms;
    };

    HttpResponse answer(const HttpRequest& request);
    // The conditions set by the three calls above, on an answer of /media/ about to go.
    void apply_unkind_link(const HttpRequest& request, const QString& name, HttpResponse& response);
    std::optional<HttpResponse> refusal_of_expired_address(const HttpRequest& request);
    HttpResponse answer_api(const HttpRequest& request);
    QByteArray player_for(const QJsonObject& client, const Listing& listing);
    std::optional<HttpResponse> refusal_of_client(const QJsonObject& client, const QString& visitor_id);
    HttpResponse bot_check();
    std::optional<HttpResponse> refusal_of_stream(const HttpRequest& request);
    QString new_visitor_id();  // "visitor-N", accepted from then on
    QJsonArray formats_json(const QList<FakeFormat>& formats) const;
    // The listing a stream request's address names, or none.
    Listing* listing_of(const HttpRequest& request);
    std::optional<HttpResponse> refusal_before_the_ads_end(const HttpRequest& request);

    mutable std::mutex mutex_;
    QByteArray player_;
    QString channel_;
    QList<FakeThumbnail> thumbnails_;
    QMap<QString, QByteArray> player_for_version_;
    QMap<QString, Media> media_;
    QMap<QByteArray, HttpResponse> pages_;
    QString media_origin_;
    QMap<QString, int> refused_versions_;
    QSet<QString> refused_stream_versions_;
    QSet<QString> visitor_ids_;
    int visitor_ids_issued_ = 0;
    bool hands_out_visitor_ids_ = true;
    int reloads_ = 0;
    int player_delay_ms_ = 0;
    int challenged_ids_ = 0;
    QSet<QString> challenged_;
    std::optional<QString> next_visitor_id_;
    QSet<QString> refused_stream_visitors_;
    bool streams_bound_to_user_agent_ = false;
    bool made_for_kids_ = false;
    bool bot_check_visionos_ = false;
    bool only_carried_ids_ = false;
    QSet<QString> carried_ids_;
    qint64 range_limit_ = qint64(10) * 1024 * 1024;
    int cuts_ = 0;
    qint64 cut_after_ = 0;
    int failures_ = 0;
    int failure_status_ = 0;
    QList<Listing> listings_;
    QElapsedTimer clock_;
    std::optional<Preroll> preroll_;
    QMap<QString, QSet<int>> listed_once_;   // client version → streams only its first answer lists
    QMap<QString, int> answers_to_version_;  // player answers so far, by client version
    QList<qint64> stream_request_leads_ms_;
    std::optional<qint64> address_lifetime_;  // bytes an address serves before it expires
    bool resize_later_listings_ = false;
    QMap<qsizetype, qint64> served_by_listing_;
    struct ChangingFile {
        QString name;
        QString before;
        qint64 cut_after = 0;
        bool honour_if_range = false;
        bool changed = false;
    };
    std::optional<ChangingFile> changing_;
    LoopbackHttpServer server_;                       // last: it stops before the state it reads goes away
    std::unique_ptr<LoopbackHttpServer> flaky_host_;  // goes first: it answers through this site
};
