#pragma once

#include <QDomElement>

#include <optional>

// A group message the room refused for its pace (slow mode, flood shield),
// read from the error the IM server bounced: the server names the rule and
// the wait in an element of its own beside the standard condition,
//   <slow-mode xmlns="urn:velmo:pace:0" seconds="30" wait="7"/>
//   <flood xmlns="urn:velmo:pace:0" count="20" window="10" wait="3"/>
//   <repeated xmlns="urn:velmo:pace:0" wait="12"/>
// and the standard condition alone would read as another refusal.
struct PaceRefusal {
    int code = 0;             // kErrSlowMode, kErrFloodLimit or kErrRepeatedText
    int waitSeconds = 0;      // until the member may send again
    int slowModeSeconds = 0;  // the room's slow mode, with kErrSlowMode

    // The refusal of a message stanza of type error; none for any other error.
    static std::optional<PaceRefusal> of(const QDomElement& message);
};
