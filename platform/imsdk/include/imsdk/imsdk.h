/*
 * imsdk: the IM service's client library, a plain C interface in which every
 * request and every result is UTF-8 JSON text.
 *
 * Threading: every callback is invoked on the thread that runs the caller's
 * event loop (the thread that called TIMInit). Text arguments handed to a
 * callback are valid only for the duration of that call; the receiver copies
 * what it keeps. Text arguments handed to a function are copied by the
 * library before the function returns.
 *
 * Return values: functions returning int return TIM_OK (0) when the request
 * was accepted; any other value is an error code and then no completion for
 * that request will follow.
 */
#ifndef IMSDK_IMSDK_H
#define IMSDK_IMSDK_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(IMSDK_BUILDING_SHARED)
#    define IMSDK_API __declspec(dllexport)
#  elif defined(IMSDK_STATIC)
#    define IMSDK_API
#  else
#    define IMSDK_API __declspec(dllimport)
#  endif
#else
#  define IMSDK_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Codes and values the caller relies on. */
enum {
    TIM_OK = 0,
    TIM_ERR_ALREADY_GROUP_MEMBER = 10013 /* join of a group the user is already in */
};

enum {
    TIM_CONV_C2C = 1,
    TIM_CONV_GROUP = 2
};

enum {
    TIM_LOGIN_STATUS_LOGGED_IN = 1,
    TIM_LOGIN_STATUS_LOGGING_IN = 2,
    TIM_LOGIN_STATUS_LOGGED_OUT = 3
};

enum {
    TIM_NET_CONNECTED = 0,
    TIM_NET_DISCONNECTED = 1,
    TIM_NET_CONNECTING = 2,
    TIM_NET_CONNECT_FAILED = 3
};

/*
 * Completion of an asynchronous request: the result code (0 = success), a
 * human-readable description (may be empty), the result as JSON text (its
 * shape depends on the request; may be empty) and the user data given with
 * the request, unchanged.
 */
typedef void (*TIMCompletionCallback)(int code, const char* desc, const char* json, const void* user_data);

/* A batch of new messages: a JSON array of message objects. */
typedef void (*TIMRecvNewMsgCallback)(const char* json_message_array, const void* user_data);

/* Messages taken back: a JSON array of message-locator objects. */
typedef void (*TIMMsgRevokeCallback)(const char* json_locator_array, const void* user_data);

/* Group events (joins, leaves, profile changes): a JSON array of tip objects. */
typedef void (*TIMGroupTipsEventCallback)(const char* json_tip_array, const void* user_data);

/* Connection state changed: one of TIM_NET_*, the cause's code and text. */
typedef void (*TIMNetworkStatusCallback)(int status, int code, const char* desc, const void* user_data);

/* The service ended this session because the same user logged in elsewhere. */
typedef void (*TIMKickedOfflineCallback)(const void* user_data);

/*
 * Initialises the library for one application.
 * json_sdk_config: {"sdk_config_config_file_path": dir, "sdk_config_log_file_path": dir}.
 */
IMSDK_API int TIMInit(uint64_t sdk_app_id, const char* json_sdk_config);

/* Adds a listener for new messages. Listeners are never removed. */
IMSDK_API void TIMAddRecvNewMsgCallback(TIMRecvNewMsgCallback cb, const void* user_data);

/* Sets the listener for messages taken back (replaces a previous one). */
IMSDK_API void TIMSetMsgRevokeCallback(TIMMsgRevokeCallback cb, const void* user_data);

/* Sets the listener for group events (replaces a previous one). */
IMSDK_API void TIMSetGroupTipsEventCallback(TIMGroupTipsEventCallback cb, const void* user_data);

/* Sets the listener for connection state changes (replaces a previous one). */
IMSDK_API void TIMSetNetworkStatusListenerCallback(TIMNetworkStatusCallback cb, const void* user_data);

/* Sets the listener for a forced log-out (replaces a previous one). */
IMSDK_API void TIMSetKickedOfflineCallback(TIMKickedOfflineCallback cb, const void* user_data);

/* Logs user_id in with the signature the platform issued for it. Completion: code only.
   While a login of the same user is under way, a second one joins it (both complete with
   its result); when that user is logged in already, it completes at once with 0. */
IMSDK_API int TIMLogin(const char* user_id, const char* user_sig, TIMCompletionCallback cb, const void* user_data);

/* Ends the session. Completion: code only. */
IMSDK_API int TIMLogout(TIMCompletionCallback cb, const void* user_data);

/* Current session state, one of TIM_LOGIN_STATUS_*. */
IMSDK_API int TIMGetLoginStatus(void);

/*
 * Fetches user profiles.
 * json_param: {"friendship_getprofilelist_param_identifier_array": [ids],
 *              "friendship_getprofilelist_param_force_update": bool}.
 * Completion JSON: array of user-profile objects.
 */
IMSDK_API int TIMProfileGetUserProfileList(const char* json_param, TIMCompletionCallback cb, const void* user_data);

/* Joins a group, with hello_msg as the join request's text. Completion: code only. */
IMSDK_API int TIMGroupJoin(const char* group_id, const char* hello_msg, TIMCompletionCallback cb, const void* user_data);

/* Leaves a group. Completion: code only. */
IMSDK_API int TIMGroupQuit(const char* group_id, TIMCompletionCallback cb, const void* user_data);

/*
 * Fetches group details.
 * json_group_id_array: JSON array of group id strings.
 * Completion JSON: array of {"get_groups_info_result_code", "get_groups_info_result_desc",
 *                            "get_groups_info_result_info": group detail object}.
 */
IMSDK_API int TIMGroupGetGroupInfoList(const char* json_group_id_array, TIMCompletionCallback cb, const void* user_data);

/*
 * Fetches one page of a group's members.
 * json_param: {"group_get_members_info_list_param_group_id", "group_get_members_info_list_param_next_seq",
 *              optionally "group_get_members_info_list_param_identifier_array"}.
 * Completion JSON: {"group_get_memeber_info_list_result_next_seq": n,
 *                   "group_get_memeber_info_list_result_info_array": [member objects]}.
 */
IMSDK_API int TIMGroupGetMemberInfoList(const char* json_param, TIMCompletionCallback cb, const void* user_data);

/*
 * Fetches a page of a conversation's messages.
 * json_param: {"msg_getmsglist_param_count", "msg_getmsglist_param_is_remble", "msg_getmsglist_param_is_forward",
 *              optionally "msg_getmsglist_param_last_msg" (a message object, see TIMMsgRevoke) or
 *              "msg_getmsglist_param_last_msg_seq" (a sequence number)}.
 * Completion JSON: array of message objects.
 */
IMSDK_API int TIMMsgGetMsgList(const char* conv_id, int conv_type, const char* json_param, TIMCompletionCallback cb,
                               const void* user_data);

/*
 * Sends a message (a message object with at least "message_elem_array").
 * Completion JSON: the message as the service holds it after the send, also on failure.
 */
IMSDK_API int TIMMsgSendNewMsg(const char* conv_id, int conv_type, const char* json_msg, TIMCompletionCallback cb,
                               const void* user_data);

/*
 * Takes back a message, given as the message object the library handed out.
 * The caller may leave out the content keys ("message_elem_array",
 * "message_sender_profile", "message_cloud_custom_str",
 * "message_group_at_user_array"): the library finds the message by the
 * other keys, which come back unchanged (64-bit numbers exact).
 * Completion: code only.
 */
IMSDK_API int TIMMsgRevoke(const char* conv_id, int conv_type, const char* json_msg, TIMCompletionCallback cb,
                           const void* user_data);

#ifdef __cplusplus
}
#endif

#endif /* IMSDK_IMSDK_H */
