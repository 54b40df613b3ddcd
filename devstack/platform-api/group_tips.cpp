/*
 * Builds the JSON text of group tips lines. tip() fills in the type, the acting user and a
 * one-element target list. muteChanged adds one member change entry that carries the target and
 * its mute end.
 */
#include "group_tips.h"

#include <nlohmann/json.hpp>

namespace {

nlohmann::json tip(int type, const std::string& target, const std::string& by)
{
    return {{"group_tips_elem_tip_type", type},
            {"group_tips_elem_op_user", by},
            {"group_tips_elem_user_array", nlohmann::json::array({target})}};
}

} // namespace

std::string GroupTips::adminSet(const std::string& target, const std::string& by)
{
    return tip(4, target, by).dump();
}

std::string GroupTips::adminRemoved(const std::string& target, const std::string& by)
{
    return tip(5, target, by).dump();
}

std::string GroupTips::muteChanged(const std::string& target, const std::string& by, int64_t until)
{
    nlohmann::json out = tip(7, target, by);
    out["group_tips_elem_member_change_info_array"] = nlohmann::json::array(
        {{{"group_tips_member_change_info_identifier", target}, {"group_tips_member_change_info_shutupTime", until}}});
    return out.dump();
}
