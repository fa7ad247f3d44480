/*
 * Plays a video site over loopback HTTP: a player API that hands out listings of streams, the
 * media files they point to, and fixed pages. Setters store the answers and the ways to misbehave,
 * and answer reads them under the same mutex for each request. A player call passes the version,
 * visitor id and client checks; then player_for edits the stored JSON, records a Listing and
 * writes its number into the stream addresses. That number ties a later media request to the
 * visitor id, user agent and time of its answer, on which several stream refusals depend.
 */
#include "fake_site.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QThread>
#include <QUrlQuery>

#include <functional>

namespace {

QByteArray json(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

HttpResponse json_answer(int status, const QJsonObject& object) {
    return HttpResponse::text(status, json(object), "application/json; charset=UTF-8");
}

QJsonObject api_error(int code, const char* message, const char* status) {
    return {{QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code},
                                                  {QStringLiteral("message"), QString::fromLatin1(message)},
                                                  {QStringLiteral("status"), QString::fromLatin1(status)}}}};
}

// The reason is read as UTF-8 because the bot check's text holds a typographic apostrophe, which
// fromLatin1 would turn into several wrong characters.
QJsonObject playability(const char* status, const char* reason) {
    return {{QStringLiteral("playabilityStatus"), QJsonObject{{QStringLiteral("status"), QString::fromLatin1(status)},
                                                              {QStringLiteral("reason"), QString::fromUtf8(reason)}}}};
}

}  // namespace

// A missing key or a body that is not JSON yields an empty object at each step, so a malformed
// call comes out as a client without version, name or visitor id instead of an error.
QJsonObject FakeSite::client_of(const HttpRequest& request) {
    return QJsonDocument::fromJson(request.body)
        .object()
        .value(QStringLiteral("context"))
        .toObject()
        .value(QStringLiteral("client"))
        .toObject();
}

namespace {

// Runs `edit` on every format the answer `root` lists.
void edit_formats(QJsonObject& root, const std::function<void(QJsonObject&)>& edit) {
    // Qt's JSON values are copies: each edited format has to go back into its array, the array
    // into streamingData, and that into root, or the edit is lost.
    QJsonObject streaming = root.value(QStringLiteral("streamingData")).toObject();
    for (const QString& list : {QStringLiteral("formats"), QStringLiteral("adaptiveFormats")}) {
        QJsonArray formats = streaming.value(list).toArray();
        for (qsizetype i = 0; i < formats.size(); ++i) {
            QJsonObject object = formats.at(i).toObject();
            edit(object);
            formats.replace(i, object);
        }
        // The two contains checks keep an answer that lacks a list, or all of streamingData, from
        // gaining an empty one.
        if (streaming.contains(list)) {
            streaming.insert(list, formats);
        }
    }
    if (root.contains(QStringLiteral("streamingData"))) {
        root.insert(QStringLiteral("streamingData"), streaming);
    }
}

// Every stream address tagged with the client version it was given to and the number of the answer.
void tag_streams(QJsonObject& root, const QString& client_version, qsizetype listing) {
    // Items already in an address's query stay. For listing 0 and version 1.0, /media/a?x=1
    // becomes /media/a?x=1&cver=1.0&listing=0.
    edit_formats(root, [&](QJsonObject& object) {
        if (object.contains(QStringLiteral("url"))) {
            QUrl address(object.value(QStringLiteral("url")).toString());
            QUrlQuery query(address);
            query.addQueryItem(QStringLiteral("cver"), client_version);
            query.addQueryItem(QStringLiteral("listing"), QString::number(listing));
            address.setQuery(query);
            object.insert(QStringLiteral("url"), address.toString());
        }
    });
}

// What the site's iOS producer client is given: no single-file format, no VP9, no Opus.
void keep_only_h264_and_aac(QJsonObject& root) {
    QJsonObject streaming = root.value(QStringLiteral("streamingData")).toObject();
    // An answer without streams returns here, so it does not gain an empty streamingData.
    if (streaming.isEmpty()) {
        return;
    }
    streaming.remove(QStringLiteral("formats"));
    QJsonArray kept;
    for (const auto& format : streaming.value(QStringLiteral("adaptiveFormats")).toArray()) {
        const QString mime = format.toObject().value(QStringLiteral("mimeType")).toString();
        // Judged by the codec named in the mimeType: avc1.4d401f in an mp4 stays, while vp9 and
        // opus in a webm go.
        if (mime.contains(u"avc1") || mime.contains(u"mp4a")) {
            kept.append(format);
        }
    }
    streaming.insert(QStringLiteral("adaptiveFormats"), kept);
    root.insert(QStringLiteral("streamingData"), streaming);
}

// One ad as the site describes it; `seconds` told as its skip offset or among its player's settings.
QJsonObject instream_ad(int seconds, AdTime told) {
    QUrlQuery vars;
    vars.addQueryItem(QStringLiteral("ad_type"), QStringLiteral("video"));
    // The time is written in one place only, according to told: 5 seconds become either
    // length_seconds=5 within playerVars or skipOffsetMilliseconds 5000 beside them.
    if (told == AdTime::length_seconds) {
        vars.addQueryItem(QStringLiteral("length_seconds"), QString::number(seconds));
    }
    vars.addQueryItem(QStringLiteral("video_id"), QStringLiteral("ad-of=3"));
    QJsonObject ad{{QStringLiteral("playerVars"), vars.toString(QUrl::FullyEncoded)},
                   {QStringLiteral("adLayoutLoggingData"), QJsonObject{}}};
    if (told == AdTime::skip_offset) {
        ad.insert(QStringLiteral("skipOffsetMilliseconds"), seconds * 1000);
    }
    return {{QStringLiteral("instreamVideoAdRenderer"), ad}};
}

// The ads of an answer: one before the video in `shape`, and one that plays later, ten times as long.
QJsonObject preroll_ads(AdShape shape, int seconds, AdTime told) {
    // The large factor makes a client that counts this ad too stand out: with 5 seconds before the
    // video it would come to 55 instead of 5.
    const QJsonObject later = instream_ad(seconds * 10, told);
    // Both shapes carry the same two ads and differ in nesting and in how they mark the time of
    // play: a placement by the kind in its config, a slot by the trigger event in its metadata. In
    // both, the opening ad sits inside a sequence and the later one does not.
    if (shape == AdShape::placement) {
        const auto placement = [](const char* kind, const QJsonObject& renderer) {
            return QJsonObject{
                {QStringLiteral("adPlacementRenderer"),
                 QJsonObject{{QStringLiteral("config"),
                              QJsonObject{{QStringLiteral("adPlacementConfig"),
                                           QJsonObject{{QStringLiteral("kind"), QString::fromLatin1(kind)}}}}},
                             {QStringLiteral("renderer"), renderer}}}};
        };
        const QJsonObject sequence{
            {QStringLiteral("linearAdSequenceRenderer"),
             QJsonObject{{QStringLiteral("linearAds"), QJsonArray{instream_ad(seconds, told)}}}}};
        return {{QStringLiteral("adPlacements"), QJsonArray{placement("AD_PLACEMENT_KIND_START", sequence),
                                                            placement("AD_PLACEMENT_KIND_MILLISECONDS", later)}}};
    }
    // Used at two levels: slot wraps its content in a layout, and the opening ad gets another one
    // inside the sequence, so a reader has to go through two layouts to reach it.
    const auto layout = [](const QJsonObject& content) {
        return QJsonObject{{QStringLiteral("playerBytesAdLayoutRenderer"),
                            QJsonObject{{QStringLiteral("renderingContent"), content}}}};
    };
    const auto slot = [&layout](const char* trigger, const QJsonObject& content) {
        return QJsonObject{
            {QStringLiteral("adSlotRenderer"),
             QJsonObject{{QStringLiteral("adSlotMetadata"),
                          QJsonObject{{QStringLiteral("slotType"), QStringLiteral("SLOT_TYPE_PLAYER_BYTES")},
                                      {QStringLiteral("triggerEvent"), QString::fromLatin1(trigger)}}},
                         {QStringLiteral("fulfillmentContent"),
                          QJsonObject{{QStringLiteral("fulfilledLayout"), layout(content)}}}}}};
    };
    const QJsonObject sequence{
        {QStringLiteral("playerBytesSequentialLayoutRenderer"),
         QJsonObject{{QStringLiteral("sequentialLayouts"), QJsonArray{layout(instream_ad(seconds, told))}}}}};
    return {{QStringLiteral("adSlots"), QJsonArray{slot("SLOT_TRIGGER_EVENT_BEFORE_CONTENT", sequence),
                                                   slot("SLOT_TRIGGER_EVENT_LAYOUT_ID_ENTERED", later)}}};
}

// The streams `itags` taken out of an answer.
void leave_out(QJsonObject& root, const QSet<int>& itags) {
    // An empty set keeps every format; player_for passes one for a version without a list of its
    // own.
    QJsonObject streaming = root.value(QStringLiteral("streamingData")).toObject();
    for (const QString& list : {QStringLiteral("formats"), QStringLiteral("adaptiveFormats")}) {
        if (!streaming.contains(list)) {
            continue;
        }
        QJsonArray kept;
        for (const auto& format : streaming.value(list).toArray()) {
            if (!itags.contains(format.toObject().value(QStringLiteral("itag")).toInt())) {
                kept.append(format);
            }
        }
        streaming.insert(list, kept);
    }
    if (root.contains(QStringLiteral("streamingData"))) {
        root.insert(QStringLiteral("streamingData"), streaming);
    }
}

}  // namespace

FakeSite::FakeSite(quint16 port) : server_([this](const HttpRequest& request) { return answer(request); }, port) {
    // The time of an answer and that of a stream request are both read from this one clock, so
    // their difference is the wait between them.
    clock_.start();
}

void FakeSite::set_player(QByteArray body) {
    const std::lock_guard lock(mutex_);
    player_ = std::move(body);
}

void FakeSite::set_player_for(const QString& client_version, QByteArray body) {
    const std::lock_guard lock(mutex_);
    // Chosen by the clientVersion a call names; versions without an entry get player_.
    player_for_version_[client_version] = std::move(body);
}

QJsonArray FakeSite::formats_json(const QList<FakeFormat>& formats) const {
    QJsonArray list;
    for (const FakeFormat& format : formats) {
        // Starting from extra lets the fields inserted below win over the same keys in it. Those
        // inserted under a condition leave extra's value standing when the condition fails.
        QJsonObject object = format.extra;
        object.insert(QStringLiteral("itag"), format.itag);
        const QString path = QStringLiteral("/media/") + format.media;
        // A colon marks media as a complete address, used as it stands. Otherwise clip.mp4 becomes
        // /media/clip.mp4 on this server or on the media origin. The address is fixed when the
        // listing is built, so an origin has to be set before set_player to have an effect on it.
        object.insert(QStringLiteral("url"), format.media.contains(u':') ? format.media
                                             : media_origin_.isEmpty()   ? server_.url(path)
                                                                         : media_origin_ + path);
        object.insert(QStringLiteral("mimeType"), format.mime);
        object.insert(QStringLiteral("bitrate"), format.bitrate);
        object.insert(QStringLiteral("approxDurationMs"), QStringLiteral("3000"));
        if (format.height > 0) {
            object.insert(QStringLiteral("height"), format.height);
            // Multiplied before dividing, as 16 / 9 alone would be 1 in integers: a height of 1080
            // gives 1920 and 360 gives 640.
            object.insert(QStringLiteral("width"), format.height * 16 / 9);
        }
        // A given label wins, even without a height. Without one, 720 becomes 720p, and a format
        // that has neither, such as audio, gets no qualityLabel at all.
        const QString label = format.quality_label.isEmpty() && format.height > 0
                                  ? QString::number(format.height) + u'p'
                                  : format.quality_label;
        if (!label.isEmpty()) {
            object.insert(QStringLiteral("qualityLabel"), label);
        }
        // Written as a string because player_for reads it back with toString; a JSON number would
        // come out of that as 0.
        if (format.announced_size) {
            object.insert(QStringLiteral("contentLength"), QString::number(*format.announced_size));
        }
        list.append(object);
    }
    return list;
}

void FakeSite::set_details(const QString& channel, const QList<FakeThumbnail>& thumbnails) {
    const std::lock_guard lock(mutex_);
    // Takes effect at the next set_player that is given a title, which writes channel and
    // thumbnails into the stored answer; an answer already stored does not change.
    channel_ = channel;
    thumbnails_ = thumbnails;
}

void FakeSite::set_player(const QString& title, const QList<FakeFormat>& single_file,
                          const QList<FakeFormat>& adaptive) {
    QJsonObject streaming{{QStringLiteral("expiresInSeconds"), QStringLiteral("21540")},
                          {QStringLiteral("adaptiveFormats"), formats_json(adaptive)}};
    // Without single-file formats the key is left out, whereas adaptiveFormats is there even when
    // its list is empty.
    if (!single_file.isEmpty()) {
        streaming.insert(QStringLiteral("formats"), formats_json(single_file));
    }
    QJsonObject details{{QStringLiteral("videoId"), VIDEO_ID},
                        {QStringLiteral("title"), title},
                        {QStringLiteral("lengthSeconds"), QStringLiteral("3")}};
    {
        // Kept to this block so that the lock is released before the other set_player, called at
        // the end, takes the same mutex.
        const std::lock_guard lock(mutex_);
        if (!channel_.isEmpty()) {
            details.insert(QStringLiteral("author"), channel_);
        }
        QJsonArray thumbnails;
        for (const FakeThumbnail& thumbnail : thumbnails_) {
            thumbnails.append(
                QJsonObject{{QStringLiteral("url"),
                             thumbnail.address.contains(u':') ? thumbnail.address : server_.url(thumbnail.address)},
                            {QStringLiteral("width"), thumbnail.width},
                            {QStringLiteral("height"), thumbnail.height}});
        }
        if (!thumbnails.isEmpty()) {
            details.insert(QStringLiteral("thumbnail"), QJsonObject{{QStringLiteral("thumbnails"), thumbnails}});
        }
    }
    const QJsonObject root{
        {QStringLiteral("playabilityStatus"), QJsonObject{{QStringLiteral("status"), QStringLiteral("OK")}}},
        {QStringLiteral("streamingData"), streaming},
        {QStringLiteral("videoDetails"), details}};
    set_player(json(root));
}

void FakeSite::set_late_player(const QString& title, const QMap<int, QString>& media,
                               const QList<FakeFormat>& single_file) {
    struct Late {
        int itag;
        const char* mime;
        int height;
        int bitrate;
    };
    // Height 0 marks audio, for which formats_json writes no height, width or label. Two rows
    // share the height 360 with different codecs, so height alone does not pick one stream.
    static constexpr Late LATE[] = {{137, "video/mp4; codecs=\"avc1.640028\"", 1080, 4000000},
                                    {136, "video/mp4; codecs=\"avc1.4d401f\"", 720, 1500000},
                                    {134, "video/mp4; codecs=\"avc1.4d401e\"", 360, 400000},
                                    {243, "video/webm; codecs=\"vp9\"", 360, 300000},
                                    {160, "video/mp4; codecs=\"avc1.4d400c\"", 144, 100000},
                                    {139, "audio/mp4; codecs=\"mp4a.40.5\"", 0, 49000},
                                    {140, "audio/mp4; codecs=\"mp4a.40.2\"", 0, 130000},
                                    {251, "audio/webm; codecs=\"opus\"", 0, 140000}};
    QList<FakeFormat> adaptive;
    for (const Late& late : LATE) {
        // An itag that media lacks is still listed. Unless a file is served under the name absent,
        // its address answers 404 and no size is announced for it.
        const QString name = media.value(late.itag, QStringLiteral("absent"));
        std::optional<qint64> size;
        {
            const std::lock_guard lock(mutex_);
            // The size is read from disk now, so files have to be served before this call for
            // their sizes to be announced. The lock ends with the block because set_player takes
            // it again.
            if (media_.contains(name)) {
                size = QFileInfo(media_.value(name).path).size();
            }
        }
        adaptive.append({late.itag, name, QString::fromLatin1(late.mime), late.height, size, late.bitrate});
    }
    set_player(title, single_file, adaptive);
}

void FakeSite::serve(const QString& name, const QString& path, std::optional<qint64> close_after, int drip_delay_ms) {
    const std::lock_guard lock(mutex_);
    // The whole entry is replaced, so a chunk size from an earlier serve_slowly for this name is
    // gone.
    media_[name] = {path, close_after, drip_delay_ms};
}

void FakeSite::set_media_origin(const QString& origin) {
    const std::lock_guard lock(mutex_);
    media_origin_ = origin;
}

void FakeSite::serve_slowly(const QString& name, const QString& path, qint64 chunk_bytes, int delay_ms) {
    const std::lock_guard lock(mutex_);
    media_[name] = {path, std::nullopt, delay_ms, chunk_bytes};
}

void FakeSite::delay_player(int delay_ms) {
    const std::lock_guard lock(mutex_);
    player_delay_ms_ = delay_ms;
}

void FakeSite::set_page(const QByteArray& path, const HttpResponse& response) {
    const std::lock_guard lock(mutex_);
    pages_[path] = response;
}

void FakeSite::refuse_client_version(const QString& version, int status) {
    const std::lock_guard lock(mutex_);
    refused_versions_[version] = status;
}

void FakeSite::refuse_streams_of(const QString& version) {
    const std::lock_guard lock(mutex_);
    refused_stream_versions_.insert(version);
}

void FakeSite::ask_to_reload(int count) {
    const std::lock_guard lock(mutex_);
    reloads_ = count;
}

void FakeSite::expire_visitor_ids() {
    const std::lock_guard lock(mutex_);
    // Clients holding an issued id meet the bot check from their next player call on. Ids in
    // carried_ids_ are untouched, so this changes nothing while only those pass.
    visitor_ids_.clear();
}

void FakeSite::stop_handing_out_visitor_ids() {
    const std::lock_guard lock(mutex_);
    // Silences the visitor_id call and the bot check; a player answer that lists streams still
    // carries an id.
    hands_out_visitor_ids_ = false;
}

void FakeSite::challenge_visitor_ids(int count) {
    const std::lock_guard lock(mutex_);
    challenged_ids_ = count;
}

void FakeSite::hand_out_visitor_id(const QString& value) {
    const std::lock_guard lock(mutex_);
    next_visitor_id_ = value;
}

void FakeSite::refuse_streams_of_visitor(const QString& visitor_id) {
    const std::lock_guard lock(mutex_);
    refused_stream_visitors_.insert(visitor_id);
}

void FakeSite::bind_streams_to_user_agent() {
    const std::lock_guard lock(mutex_);
    streams_bound_to_user_agent_ = true;
}

void FakeSite::refuse_made_for_kids_to_visionos() {
    const std::lock_guard lock(mutex_);
    made_for_kids_ = true;
}

void FakeSite::bot_check_every_visionos_call() {
    const std::lock_guard lock(mutex_);
    bot_check_visionos_ = true;
}

void FakeSite::pass_only_ids_the_bot_check_carried() {
    const std::lock_guard lock(mutex_);
    only_carried_ids_ = true;
}

void FakeSite::limit_ranges(qint64 bytes) {
    const std::lock_guard lock(mutex_);
    range_limit_ = bytes;
}

void FakeSite::cut_streams(int count, qint64 bytes) {
    const std::lock_guard lock(mutex_);
    cuts_ = count;
    cut_after_ = bytes;
}

void FakeSite::fail_streams(int count, int status) {
    const std::lock_guard lock(mutex_);
    failures_ = count;
    failure_status_ = status;
}

SiteConfig FakeSite::config(const QString& extra_link_host) const {
    // The site's real host names stay in the list while the API address is this server's own, over
    // plain http. The query in that address does not matter to answer, which compares the path
    // alone.
    SiteConfig config{{QStringLiteral("youtu.be"), QStringLiteral("www.youtube.com"), QStringLiteral("youtube.com"),
                       QStringLiteral("m.youtube.com")},
                      QUrl(url(QStringLiteral("/youtubei/v1/player?prettyPrint=false"))),
                      {QStringLiteral("127.0.0.1")},
                      QStringLiteral("http")};
    config.first_retry_wait_ms = 5;  // the shipped waits of seconds, in milliseconds
    config.first_resume_wait_ms = 5;
    config.image_hosts = {QStringLiteral("127.0.0.1")};
    if (!extra_link_host.isEmpty()) {
        config.link_hosts.append(extra_link_host);
    }
    return config;
}

QStringList FakeSite::media_requests() const {
    QStringList paths;
    // Requests that came to the flaky host are not among these; requests() is the one that adds
    // them.
    for (const HttpRequest& request : server_.requests()) {
        if (request.path.startsWith("/media/")) {
            // Cutting the 7 characters of /media/ leaves the name that was given to serve.
            paths.append(QString::fromUtf8(request.path.mid(7)));
        }
    }
    return paths;
}

QStringList FakeSite::api_calls() const {
    QStringList calls;
    for (const HttpRequest& request : server_.requests()) {
        if (request.path.startsWith("/youtubei/v1/")) {
            const QJsonObject client = client_of(request);
            // Cutting the 13 characters of /youtubei/v1/ leaves the call's name, so an entry reads
            // like "player 1.0". Refused calls are listed too.
            calls.append(QString::fromUtf8(request.path.mid(13)) + u' ' +
                         client.value(QStringLiteral("clientVersion")).toString());
        }
    }
    return calls;
}

QString FakeSite::new_visitor_id() {
    ++visitor_ids_issued_;
    // The counter advances for a set value as well: after visitor-1 and visitor-2 a set id takes
    // the third turn, and the one after it is visitor-4. The set value is used once.
    const QString fresh = next_visitor_id_.value_or(QStringLiteral("visitor-") + QString::number(visitor_ids_issued_));
    next_visitor_id_.reset();
    visitor_ids_.insert(fresh);
    // The count falls with each id issued, not with each call, and a challenged id stays so. With
    // a count of 2, the first id is bot-checked, so is the one that check carries in its place,
    // and the third passes.
    if (challenged_ids_ > 0) {
        --challenged_ids_;
        challenged_.insert(fresh);
    }
    return fresh;
}

QByteArray FakeSite::player_for(const QJsonObject& client, const Listing& listing) {
    const QString client_version = client.value(QStringLiteral("clientVersion")).toString();
    const QByteArray body = player_for_version_.value(client_version, player_);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // Returns before anything is recorded: such an answer gets no listing number and no visitor
    // id, and does not count as an answer to its version.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return body;  // a broken answer stays broken
    }
    QJsonObject root = document.object();
    if (client.value(QStringLiteral("clientName")).toString() == u"IOS_PRODUCER") {
        keep_only_h264_and_aac(root);
    }
    // No listing exists yet at the first answer, so that one keeps the stored sizes. The stored
    // body itself is not changed, so a size of 1000 is told as 1000, then 1001, then 1001 again.
    if (resize_later_listings_ && !listings_.isEmpty()) {
        edit_formats(root, [](QJsonObject& object) {
            const qint64 size = object.value(QStringLiteral("contentLength")).toString().toLongLong();
            object.insert(QStringLiteral("contentLength"), QString::number(size + 1));
        });
    }
    // Counted per client version, so each version gets its own first answer with the full list.
    if (++answers_to_version_[client_version] > 1) {
        leave_out(root, listed_once_.value(client_version));
    }
    Listing listed = listing;
    listed.answered_ns = clock_.nsecsElapsed();
    listed.streams_from_ns = listed.answered_ns;
    if (preroll_) {
        const QJsonObject ads = preroll_ads(preroll_->shape, preroll_->seconds, preroll_->told);
        // Set key by key on the top level of the answer, replacing a field of the same name in the
        // stored body.
        for (auto field = ads.constBegin(); field != ads.constEnd(); ++field) {
            root.insert(field.key(), field.value());
        }
        // Widened before multiplying: 3000 ms are 3000000000 ns, more than a 32-bit int holds.
        listed.streams_from_ns += qint64(preroll_->enforced_ms) * 1000 * 1000;
    }
    // Appended first, so that size() - 1 is this answer's own index, the one listing_of looks up
    // when a tagged address comes back.
    listings_.append(listed);
    tag_streams(root, client_version, listings_.size() - 1);
    root.insert(QStringLiteral("responseContext"), QJsonObject{{QStringLiteral("visitorData"), new_visitor_id()}});
    return json(root);
}

HttpResponse FakeSite::answer_api(const HttpRequest& request) {
    const QJsonObject client = client_of(request);
    const QString version = client.value(QStringLiteral("clientVersion")).toString();
    // Checked before the path, so a refused version gets no visitor id either.
    if (const auto refused = refused_versions_.constFind(version); refused != refused_versions_.cend()) {
        // Only 403 has an answer of its own; any other status given to refuse_client_version is
        // answered as 400.
        return *refused == 403
                   ? json_answer(403, api_error(403, "The caller does not have permission", "PERMISSION_DENIED"))
                   : json_answer(400, api_error(400, "Precondition check failed.", "FAILED_PRECONDITION"));
    }
    if (request.path == "/youtubei/v1/visitor_id") {
        if (!hands_out_visitor_ids_) {
            return json_answer(200, {{QStringLiteral("responseContext"), QJsonObject{}}});
        }
        return json_answer(
            200, {{QStringLiteral("responseContext"), QJsonObject{{QStringLiteral("visitorData"), new_visitor_id()}}}});
    }
    const QString visitor_id = client.value(QStringLiteral("visitorData")).toString();
    if (std::optional<HttpResponse> refused = refusal_of_client(client, visitor_id)) {
        return *refused;
    }
    // Comes after the client checks, so a call that is turned away there does not use up one of
    // the reloads.
    if (reloads_ > 0) {
        --reloads_;
        return json_answer(200, playability("UNPLAYABLE", "The page needs to be reloaded."));
    }
    return HttpResponse::text(200, player_for(client, {visitor_id, request.headers.value("user-agent")}),
                              "application/json; charset=UTF-8");
}

std::optional<HttpResponse> FakeSite::refusal_of_client(const QJsonObject& client, const QString& visitor_id) {
    const bool visionos = client.value(QStringLiteral("clientName")).toString() == u"VISIONOS";
    // With only_carried_ids_ set, ids from the visitor_id call and from player answers count as
    // unknown, and only one that a bot check handed out passes.
    const bool known = only_carried_ids_ ? carried_ids_.contains(visitor_id) : visitor_ids_.contains(visitor_id);
    if (!known || challenged_.contains(visitor_id) || (visionos && bot_check_visionos_)) {
        return bot_check();
    }
    // Comes after the bot check, so a VISIONOS client learns this only with an accepted id. Other
    // clients go on to the streams.
    if (visionos && made_for_kids_) {
        QJsonObject refusal = playability("UNPLAYABLE", "This video is not available");
        refusal.insert(QStringLiteral("videoDetails"), QJsonObject{{QStringLiteral("videoId"), VIDEO_ID},
                                                                   {QStringLiteral("title"), QStringLiteral("x")}});
        return json_answer(200, refusal);
    }
    return std::nullopt;
}

// The bot check carries a visitor id as every answer does, URL-encoded: the one to come back with.
HttpResponse FakeSite::bot_check() {
    QJsonObject answer = playability("LOGIN_REQUIRED", "Sign in to confirm you’re not a bot");
    if (hands_out_visitor_ids_) {
        QString carried;
        if (only_carried_ids_) {  // with characters that come URL-encoded
            carried = QStringLiteral("checked-") + QString::number(++visitor_ids_issued_) + QStringLiteral("==");
            // The set holds the decoded form. The answer carries checked-5== as checked-5%3D%3D,
            // and a client that sends that text back without decoding it is unknown and is checked
            // again.
            carried_ids_.insert(carried);
        } else {
            carried = new_visitor_id();
        }
        answer.insert(
            QStringLiteral("responseContext"),
            QJsonObject{{QStringLiteral("visitorData"), QString::fromLatin1(QUrl::toPercentEncoding(carried))}});
    }
    return json_answer(200, answer);
}

HttpResponse FakeSite::answer(const HttpRequest& request) {
    if (request.path == "/youtubei/v1/player") {
        int delay_ms = 0;
        {
            // The delay is read under a short lock and slept out without one, so a slow player
            // call holds up neither requests on other threads nor the setters.
            const std::lock_guard lock(mutex_);
            delay_ms = player_delay_ms_;
        }
        QThread::msleep(static_cast<unsigned long>(delay_ms));
    }
    // Held until the answer is built. The helpers called from here read and change shared state
    // without locking, so they rely on this lock and must not take it themselves.
    const std::lock_guard lock(mutex_);
    if (request.method == "POST" &&
        (request.path == "/youtubei/v1/player" || request.path == "/youtubei/v1/visitor_id")) {
        return answer_api(request);
    }
    // A page set for a path under /media/ is therefore not reached, and one for the two API paths
    // is reached only by methods other than POST.
    if (!request.path.startsWith("/media/")) {
        return pages_.value(request.path, HttpResponse::text(404, "not found"));
    }
    const auto media = media_.constFind(QString::fromUtf8(request.path.mid(7)));
    // Comes before the refusals, so a request for an unknown name neither burns a listing nor uses
    // up a counted failure.
    if (media == media_.cend()) {
        return HttpResponse::text(404, "not found");
    }
    if (std::optional<HttpResponse> refused = refusal_of_stream(request)) {
        return *refused;
    }
    HttpResponse response = HttpResponse::file(media->path, "application/octet-stream");
    response.close_after = media->close_after;
    response.drip_delay_ms = media->drip_delay_ms;
    response.drip_bytes = media->drip_bytes;
    // Overrides the entry's own close_after. Requests refused above do not count, so each cut
    // falls on an answer that would have carried the file.
    if (cuts_ > 0) {
        --cuts_;
        response.close_after = cut_after_;
    }
    // Runs last because its first answer replaces the file and the cut chosen above.
    apply_unkind_link(request, media.key(), response);
    return response;
}

// The flag tells listing 0 from a missing or malformed number, for which toLongLong returns 0 as
// well. The pointer leads into listings_ and must not be kept past the next player answer, whose
// append can move the elements.
FakeSite::Listing* FakeSite::listing_of(const HttpRequest& request) {
    bool numbered = false;
    const qsizetype number =
        QUrlQuery(QString::fromUtf8(request.query)).queryItemValue(QStringLiteral("listing")).toLongLong(&numbered);
    return numbered && number >= 0 && number < listings_.size() ? &listings_[number] : nullptr;
}

// A stream asked for before its answer's ads would have played burns every address of that answer.
std::optional<HttpResponse> FakeSite::refusal_before_the_ads_end(const HttpRequest& request) {
    Listing* listing = listing_of(request);
    if (listing == nullptr) {
        return std::nullopt;
    }
    const qint64 now = clock_.nsecsElapsed();
    // Recorded for refused requests too, in whole milliseconds: 1999999 ns count as 1.
    stream_request_leads_ms_.append((now - listing->answered_ns) / (1000 * 1000));
    // Burning is permanent. With 5000 ms enforced, a request after 3 seconds is refused, and so is
    // a repeat after 6, when the time alone would allow it; only a new player answer helps.
    listing->burned = listing->burned || now < listing->streams_from_ns;
    return listing->burned ? std::optional(HttpResponse::text(403, "forbidden")) : std::nullopt;
}

std::optional<HttpResponse> FakeSite::refusal_of_stream(const HttpRequest& request) {
    // Comes first so that an early request is timed and burns its listing even if a later check
    // would have refused it anyway.
    if (std::optional<HttpResponse> early = refusal_before_the_ads_end(request)) {
        return early;
    }
    const QString version = QUrlQuery(QString::fromUtf8(request.query)).queryItemValue(QStringLiteral("cver"));
    const Listing* found = listing_of(request);
    // An empty Listing stands in for a request without a valid number, so the checks below need no
    // null test.
    const Listing listing = found != nullptr ? *found : Listing{};
    const HttpResponse forbidden = HttpResponse::text(403, "forbidden");
    if (refused_stream_versions_.contains(version) || refused_stream_visitors_.contains(listing.visitor_id) ||
        (streams_bound_to_user_agent_ && request.headers.value("user-agent") != listing.user_agent)) {
        return forbidden;
    }
    static const QRegularExpression bounded(QStringLiteral(R"(^bytes=(\d+)-(\d+)$)"));
    const auto range = bounded.match(QString::fromLatin1(request.headers.value("range")));
    // Both ends of a range are included: bytes=0-1023 asks for 1023 - 0 + 1 = 1024 bytes. An open
    // range such as bytes=0-, or no Range header, does not match and is refused as well.
    if (!range.hasMatch() || range.captured(2).toLongLong() - range.captured(1).toLongLong() + 1 > range_limit_) {
        return forbidden;
    }
    // Used up only by requests that passed the checks above. It returns before the address's bytes
    // are counted, so a failed request does not bring its expiry nearer.
    if (failures_ > 0) {
        --failures_;
        return HttpResponse::text(failure_status_, "unavailable");
    }
    return refusal_of_expired_address(request);
}

QList<HttpRequest> FakeSite::requests() const {
    QList<HttpRequest> all = server_.requests();
    if (flaky_host_) {
        // Appended after the main server's requests, so the list is not in order of time across
        // the two.
        all += flaky_host_->requests();
    }
    return all;
}

void FakeSite::serve_streams_from_a_flaky_host(int resets, int of_every) {
    // Answers through the same function as the main server, so listings, counters and the mutex
    // are shared between the two.
    flaky_host_ = std::make_unique<LoopbackHttpServer>([this](const HttpRequest& request) { return answer(request); });
    // True for the first resets of each of_every calls: with 1 and 3 that is calls 0, 3 and 6,
    // counting from 0. The count lives in the lambda, and of_every must not be 0, since it
    // divides.
    flaky_host_->reset_connections([resets, of_every, count = 0]() mutable { return count++ % of_every < resets; });
    set_media_origin(QStringLiteral("http://127.0.0.1:") + QString::number(flaky_host_->port()));
}

void FakeSite::show_preroll_ads(AdShape shape, int seconds, AdTime told, std::optional<int> enforced_ms) {
    const std::lock_guard lock(mutex_);
    // Without enforced_ms the site enforces what it tells, 5 seconds as 5000 ms. A value of its
    // own makes the two differ.
    preroll_ = Preroll{shape, seconds, told, enforced_ms.value_or(seconds * 1000)};
}

void FakeSite::list_only_in_the_first_answer(const QString& client_version, const QList<int>& itags) {
    const std::lock_guard lock(mutex_);
    listed_once_[client_version] = QSet<int>(itags.cbegin(), itags.cend());
}

QList<qint64> FakeSite::stream_request_leads_ms() const {
    const std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, as further stream requests may append while the caller
    // reads.
    return stream_request_leads_ms_;
}

void FakeSite::expire_addresses_after(qint64 bytes) {
    const std::lock_guard lock(mutex_);
    // The lifetime is counted in bytes asked for per listing, not in time.
    address_lifetime_ = bytes;
}

void FakeSite::resize_streams_after_the_first_listing() {
    const std::lock_guard lock(mutex_);
    resize_later_listings_ = true;
}

void FakeSite::change_file_after_a_cut(const QString& name, const QString& before, qint64 cut_after,
                                       bool honour_if_range) {
    const std::lock_guard lock(mutex_);
    // Holds only the old version. The new one is the file served under name, and that entry has to
    // exist, since answer returns 404 for an unknown name before it looks here.
    changing_ = ChangingFile{name, before, cut_after, honour_if_range};
}

std::optional<HttpResponse> FakeSite::refusal_of_expired_address(const HttpRequest& request) {
    if (!address_lifetime_) {
        return std::nullopt;
    }
    bool numbered = false;
    const qsizetype listing =
        QUrlQuery(QString::fromUtf8(request.query)).queryItemValue(QStringLiteral("listing")).toLongLong(&numbered);
    static const QRegularExpression bounded(QStringLiteral(R"(^bytes=(\d+)-(\d+)$)"));
    const auto range = bounded.match(QString::fromLatin1(request.headers.value("range")));
    // Addresses without a number share the key -1, which no listing has. A key seen for the first
    // time starts at 0.
    qint64& served = served_by_listing_[numbered ? listing : -1];
    // Relies on refusal_of_stream having turned away anything but a bounded range, so both
    // captures hold numbers here.
    const qint64 asked = range.captured(2).toLongLong() - range.captured(1).toLongLong() + 1;
    // A refused range is not added. With a lifetime of 1000, two ranges of 400 pass, a third would
    // make 1200 and is refused, and one of 200 still fits, as 1000 is not above the limit.
    if (served + asked > *address_lifetime_) {  // in whatever order ranges asked at once arrive
        return HttpResponse::text(403, "forbidden");
    }
    served += asked;
    return std::nullopt;
}

void FakeSite::apply_unkind_link(const HttpRequest& request, const QString& name, HttpResponse& response) {
    if (!changing_ || changing_->name != name) {
        return;
    }
    // The quotes belong to an entity tag in HTTP, and If-Range is compared with them included.
    const QByteArray old_tag = "\"before\"";
    const QByteArray new_tag = "\"after\"";
    // The flag turns with the first answer, whichever range it asked for; later requests get the
    // file served under this name.
    if (!changing_->changed) {  // the first answer, of the old version, cut
        changing_->changed = true;
        response.file_path = changing_->before;
        response.close_after = changing_->cut_after;
        response.headers.append({QByteArray("ETag"), old_tag});
        response.headers.append({QByteArray("Last-Modified"), QByteArray("Tue, 01 Dec 2026 10:00:00 GMT")});
        return;
    }
    response.headers.append({QByteArray("ETag"), new_tag});
    response.headers.append({QByteArray("Last-Modified"), QByteArray("Mon, 21 Dec 2026 09:00:00 GMT")});
    const QByteArray if_range = request.headers.value("if-range");
    // A client resuming with the old tag, "before", gets the whole new file if If-Range is
    // honoured; otherwise its range is answered from the new file despite the mismatch. Only the
    // tag is compared, so a date in If-Range, even the current one, counts as changed.
    response.whole_file = changing_->honour_if_range && !if_range.isEmpty() && if_range != new_tag;
}
