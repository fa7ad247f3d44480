#pragma once

#include "stream/transfer_floor.h"

#include <QDateTime>
#include <QtGlobal>

// How the program fetches and keeps its own copy of a tool: how far it follows the release host, how much
// it takes from it and how often it asks whether the copy is still the latest.
struct ToolFetchPolicy {
    // The release host sends a download on to an asset host in one step; more than this is a loop.
    int max_redirects = 5;
    // yt-dlp.exe is about 18 MiB and the zipapp about 3 MiB: anything far larger is not the tool.
    qint64 max_asset_bytes = qint64(64) * 1024 * 1024;
    // SHA2-256SUMS is a few KB.
    qint64 max_sums_bytes = qint64(64) * 1024;
    // The site changes every few weeks and yt-dlp follows within days: a daily look is enough.
    qint64 check_interval_seconds = qint64(24) * 60 * 60;
    // The built-in client's floor for its transfers: a host that sends no byte for its stall limit
    // (connecting included) has gone away, one that drips below its floor speed is as good as gone.
    TransferFloor floor{};
    // Each fetch, its redirects included, ends within its bound however it trickles above the floor: the
    // sums are a few KB; the zipapp (3 MiB) or yt-dlp.exe (18 MiB) arrives in this at 21 KiB/s.
    int sums_deadline_ms = 60000;
    int asset_deadline_ms = 15 * 60 * 1000;
    // The daily look of a copy in hand (the sums and, when they name a newer release, its file) holds the
    // job no longer than this; past it the copy in hand runs and a later job looks again.
    int in_hand_check_ms = 8000;
    // A transfer writes its part file as bytes come and gives up below the floor: a part file left
    // untouched for far longer belongs to a program that was ended mid-transfer.
    qint64 abandoned_part_seconds = qint64(10) * 60;

    // Whether a copy last checked at `last_checked` (invalid: never) is due a check at `now`; a check
    // time in the future (a clock set back) counts as due.
    bool check_due(const QDateTime& last_checked, const QDateTime& now) const;
    // Whether a part file last written at `last_written` is no running transfer's at `now`.
    bool part_abandoned(const QDateTime& last_written, const QDateTime& now) const;
    // Whether one more redirect may be followed after `followed` of them.
    bool may_follow(int followed) const { return followed < max_redirects; }
};
