#pragma once

#include <QJsonObject>
#include <QtGlobal>

// The time, in ms, that a player answer asks to pass before its streams are fetched: its pre-roll ads
// would have played by then, and the stream host refuses an address fetched sooner, for good. The ads
// are those below `adPlacements` that start the video (`AD_PLACEMENT_KIND_START`) and below `adSlots`
// played before its content (`SLOT_TRIGGER_EVENT_BEFORE_CONTENT`); each counts with its
// `skipOffsetMilliseconds`, else with the `length_seconds` of its `playerVars`, and the longest counts.
// A figure that is no time (negative, not a number, beyond a day) counts as absent; 0 without an ad.
// Not bounded here: PrerollWait is.
qint64 preroll_wait_ms(const QJsonObject& player_response);
