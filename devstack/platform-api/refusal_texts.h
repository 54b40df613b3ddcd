#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The "msg" of every refusal the service sends. The client shows it as it
// comes, in a toast or a dialog of the chat window, so each is said in the
// window's words: short, plain, and telling the user what to do where there
// is something to do. The codes (api_error.h) stay what callers check.
namespace refusal_text {
inline constexpr char InternalError[] = "服务器内部错误，请稍后再试";
inline constexpr char NoSuchEndpoint[] = "请求的接口不存在";
inline constexpr char Refused[] = "请求被拒绝";

inline constexpr char TokenInvalid[] = "登录信息无效，请重新登录";
inline constexpr char TokenExpired[] = "登录已过期，请重新登录";
inline constexpr char SignatureMissing[] = "请求签名缺失或格式有误";
inline constexpr char SignatureWrong[] = "请求签名错误";
inline constexpr char StaleTimestamp[] = "请求时间与服务器时间相差过大，请校准电脑时间";
inline constexpr char Replayed[] = "请勿重复提交请求";
inline constexpr char LoginFailed[] = "用户名或密码错误";

inline constexpr char BadGroupId[] = "群号格式有误";
inline constexpr char BadRoomId[] = "直播间号格式有误";
inline constexpr char UnknownLiveRoom[] = "该直播间不存在";
inline constexpr char UnknownVideo[] = "该视频不存在";
inline constexpr char UnknownGroup[] = "该群聊不存在";
inline constexpr char UnknownUser[] = "该用户不存在";
inline constexpr char UnknownMessage[] = "该消息不存在";

inline constexpr char NoRight[] = "没有权限执行此操作";
inline constexpr char OwnerOnly[] = "只有群主可以设置管理员";
inline constexpr char Outranked[] = "不能对管理员或群主执行此操作";
inline constexpr char NotRecallable[] = "该消息不能撤回";
inline constexpr char NotTheSender[] = "该用户不是这条消息的发送者";
inline constexpr char PlatformWideBlackList[] = "暂不支持全平台黑名单";
inline constexpr char ImRefused[] = "群聊服务器未能完成操作，请稍后再试";
inline constexpr char ImLookupFailed[] = "群聊服务器未能查到该消息，请稍后再试";

inline constexpr char EventsTooDeep[] = "事件数据嵌套层级过深";
inline constexpr char EventsNotAnArray[] = "事件须为1到500个对象组成的JSON数组";
inline constexpr char EventsNotCleanJson[] = "事件数据须为规范的JSON：不带字节顺序标记，键不重复";
inline constexpr char EventWithoutCode[] = "每个事件都须带有event编码";
inline constexpr char TooManyEvents[] = "上报的事件过多，请稍后再试";
inline constexpr char TooManyReports[] = "举报次数过多，请稍后再试";

inline std::string bodyTooLarge(size_t limitBytes)
{
    return "请求内容过大，不能超过" + std::to_string(limitBytes / 1024) + "KB";
}
inline std::string busy(int64_t waitSeconds)
{
    return "服务繁忙，请" + std::to_string(waitSeconds) + "秒后再试";
}
inline std::string loginThrottled(int64_t waitSeconds)
{
    return "登录失败次数过多，请" + std::to_string(waitSeconds) + "秒后再试";
}
inline std::string eventTooLarge(size_t limitBytes)
{
    return "单个事件不能超过" + std::to_string(limitBytes) + "字节";
}

// A form field or query item the request lacks or got wrong, named by its key.
inline std::string missingField(const std::string& key) { return "缺少参数：" + key; }
inline std::string repeatedField(const std::string& key) { return "参数重复：" + key; }
inline std::string fieldTooLong(const std::string& key) { return "参数过长：" + key; }
inline std::string notANumber(const std::string& key) { return "参数须为数字：" + key; }
inline std::string badValue(const std::string& key) { return "参数值无效：" + key; }
} // namespace refusal_text
