#pragma once

#include <cstdint>
#include <string>

// The tip objects that members' IM clients show as group tips lines. Their
// keys and the element that carries them are the IM library's, described in
// platform/imsdk/src/group_tips.h; this is the only place the service spells
// them.
class GroupTips {
public:
    // Tip type 4: target became an administrator.
    static std::string adminSet(const std::string& target, const std::string& by);
    // Tip type 5: target is no longer an administrator.
    static std::string adminRemoved(const std::string& target, const std::string& by);
    // Tip type 7 with the new mute end: seconds since the epoch, 0 lifted,
    // -1 without end. `by` is empty when the mute ran out by itself.
    static std::string muteChanged(const std::string& target, const std::string& by, int64_t until);
};
