%%% Group chat rules of the Velmo IM service, enforced inside the MUC room
%%% before a message is broadcast or archived.
%%%
%%% 1. Word filter. A groupchat message is bounced to its sender with the
%%%    error condition <policy-violation/> (type modify) when a banned word
%%%    (case-insensitive substring) is in its <body> or in the text of our
%%%    payload element, which is what the window shows:
%%%
%%%      <payload xmlns="urn:velmo:im:0">{"message_elem_array":[...],
%%%        "message_cloud_custom_str":"{...}", ...}</payload>
%%%
%%%    The payload's text (all character data inside the element) is read as
%%%    JSON, escapes decoded, and every string in it is checked, and so are
%%%    the texts of its text elements joined in order, as the window shows
%%%    them; a string that is clean JSON text itself (custom element data,
%%%    the cloud custom string with its reply quote) is checked as it is and
%%%    with every string inside it, four levels deep. Values of keys ending
%%%    in "_url" (picture addresses made by the upload service) are skipped.
%%%    Such a message reaches nobody and is not archived.
%%%
%%%    A payload that is not a clean JSON object (clean_json/1: no byte
%%%    order mark, no repeated key, valid escapes, nothing after the value)
%%%    is bounced with <not-acceptable/> (type modify), or with
%%%    <policy-violation/> when its raw text holds a banned word. Our clients
%%%    read peers' JSON under the same rules and show a plain message's body
%%%    whole, so a reader is shown exactly the text checked here.
%%%
%%%    Names are matched as written. Any stanza a client sends holding an
%%%    element or attribute named under a namespace prefix that the server's
%%%    parser left in place (one the client declared on its stream header,
%%%    e.g. <w:retract id="..."/>) is refused before it is routed anywhere
%%%    (see "Names as written" below), so no rule here can miss an element a
%%%    reader would resolve; xml:lang and namespace declarations are fine.
%%%
%%% 2. Nick rule. The nick of an occupant must be the localpart of its JID
%%%    (the platform user id). A join or nick change with any other nick is
%%%    refused with <not-acceptable/> (type cancel).
%%%
%%% 3. Take-back. A retraction names the archive id (the MUC <stanza-id/>,
%%%    a decimal number) of the message it takes back. Both spellings are
%%%    understood:
%%%
%%%      <message type="groupchat" to="room@groups...">
%%%        <apply-to xmlns="urn:xmpp:fasten:0" id="1712345678901234">
%%%          <retract xmlns="urn:xmpp:message-retract:0"/>
%%%        </apply-to>
%%%      </message>
%%%
%%%      <message type="groupchat" to="room@groups...">
%%%        <retract xmlns="urn:xmpp:message-retract:1" id="1712345678901234"/>
%%%      </message>
%%%
%%%    Our clients write both in one message (the same id), with a fallback
%%%    body (XEP-0428) for clients that know neither; other clients write
%%%    either. All retraction elements of a message must name the same
%%%    message: clients may honour any of them, so a message naming two is
%%%    bounced with <bad-request/>. A retraction is passed on
%%%    (and archived like any message) when it comes from an account allowed
%%%    by the access rule `retract_any` (the platform service), or from the
%%%    original sender within `retract_window` seconds of the original. Any
%%%    other retraction is bounced with <not-allowed/> (type cancel); one
%%%    without an id with <bad-request/>.
%%%
%%%    Who sent what is read from the room's archive (the SQL table of
%%%    mod_mam, shared by every node of a cluster): the archive id is the
%%%    time the message was sent, in microseconds, so the window is measured
%%%    from it. A take-back therefore works on whichever node runs the room,
%%%    also after the room moved to another node or a node restarted.
%%%
%%% 4. Member list. The platform service sets affiliations through the
%%%    admin command velmo_set_affiliation (name, service, jid, affiliation,
%%%    mute_until), which also keeps each member's join time and mute end;
%%%    members read the list a page at a time (velmo_members).
%%%
%%% 5. Group-wide mute. velmo_set_muted_all (name, service, muted) stores the
%%%    room's flag; while it is set, messages of anyone but owners,
%%%    administrators and `retract_any` accounts are bounced with
%%%    <forbidden/> (type auth), as for a muted member.
%%%
%%% 6. Sender's role. Every groupchat message the room passes on, and its
%%%    archived copy, carries the sender's role in the room as the server
%%%    knows it (its affiliation, which the platform sets through
%%%    velmo_set_affiliation):
%%%
%%%      <sender xmlns="urn:velmo:sender:0" role="3"/>
%%%
%%%    role: 3 owner, 2 administrator, 1 member, 0 anyone else. Elements of
%%%    this namespace that the sender put into its message are removed first,
%%%    so a message holds exactly one, written by the server. Clients show
%%%    badges and grant moderation from this value, never from what the
%%%    sender claims in its own data.
%%%
%%% 7. The platform is the only source of truth. Requests that change rooms,
%%%    roles or profiles are refused with <forbidden/> (type auth) unless
%%%    they come from an account allowed by `service_access` (the platform
%%%    service), whatever the sender's affiliation:
%%%      - MUC administration: <iq type="set"> with a
%%%        http://jabber.org/protocol/muc#admin query (kick, ban, voice,
%%%        affiliation changes);
%%%      - MUC ownership: any <iq> with a http://jabber.org/protocol/muc#owner
%%%        query (room configuration, destruction);
%%%      - a groupchat message with a <subject> (the group's notice);
%%%      - a message carrying a jabber:x:data form (voice requests and their
%%%        approval by moderators);
%%%      - vCard writes: <iq type="set"> with a vcard-temp element (nickname
%%%        and avatar are the platform's, written with the admin API's
%%%        set_vcard).
%%%    Reading (vCard get, muc#admin list get) stays open, and so does
%%%    joining: every platform user may enter every group.
%%%
%%% Options:
%%%   words: [binary()]          banned words given inline
%%%   words_file: binary()       file with one banned word per line ('#' starts
%%%                              a comment line); read at start and reload
%%%   retract_window: pos_int()  seconds a sender may take back its message (60)
%%%   retract_any: access rule   who may take back any message (none)
%%%   service_access: access rule who may moderate rooms and write profiles
%%%                              with plain XMPP requests (none)
-module(mod_velmo).
-behaviour(gen_mod).

-export([start/2, stop/1, reload/3, depends/2, mod_opt_type/1, mod_options/1,
         mod_doc/0]).
-export([filter_message/3, filter_presence/3]).
-export([stamp_sender_role/3, refuse_unofficial_changes/1, refuse_prefixed_names/1]).
-export([get_commands_spec/0, set_affiliation/5, set_muted_all/3, muted_all/1]).
-export([message_sender/3, bring_room_to_defaults/3]).
%% The message a retraction element names: our archive reader asks too.
-export([target_of/1]).

-include("xmpp.hrl").
-include("logger.hrl").
-include("mod_muc_room.hrl").
-include("ejabberd_commands.hrl").

-define(NS_FASTEN, <<"urn:xmpp:fasten:0">>).
-define(NS_RETRACT_0, <<"urn:xmpp:message-retract:0">>).
-define(NS_RETRACT_1, <<"urn:xmpp:message-retract:1">>).
-define(NS_PAYLOAD, <<"urn:velmo:im:0">>).
-define(NS_SENDER, <<"urn:velmo:sender:0">>).
%% Nested JSON text (a string holding JSON) is read this deep, no deeper.
-define(MAX_JSON_TEXT_DEPTH, 4).

-record(velmo_room, {key :: {binary(), binary(), binary()}, muted_all = false :: boolean()}).

%%%===================================================================
%%% gen_mod
%%%===================================================================
start(Host, Opts) ->
    load_words(Host, Opts),
    create_tables(),
    velmo_members:start(Host),
    ejabberd_hooks:add(start_room, Host, ?MODULE, bring_room_to_defaults, 50),
    bring_running_rooms_to_defaults(Host),
    ejabberd_commands:register_commands(?MODULE, get_commands_spec()),
    %% Filters run before mod_mam (priority 50) archives the message.
    ejabberd_hooks:add(muc_filter_message, Host, ?MODULE, filter_message, 10),
    %% Stamped before mod_mam archives it, so the archived copy has the stamp.
    ejabberd_hooks:add(muc_filter_message, Host, ?MODULE, stamp_sender_role, 20),
    ejabberd_hooks:add(muc_filter_presence, Host, ?MODULE, filter_presence, 10),
    %% Before the room sees a request: the room applies a subject change
    %% before it runs the message filters.
    ejabberd_hooks:add(user_send_packet, Host, ?MODULE, refuse_unofficial_changes, 10),
    %% Before everything else a client sends is looked at or routed.
    ejabberd_hooks:add(user_send_packet, Host, ?MODULE, refuse_prefixed_names, 5),
    %% In a cluster: members stay in rooms whose node went down.
    velmo_lost_rooms:start(Host),
    %% A room message the archive could not keep is refused, not delivered.
    velmo_kept_messages:start(Host),
    %% A room's archive reads do not hold up the room.
    velmo_room_archive_reads:start(Host),
    %% A join from another node is answered once this node knows the session.
    velmo_join_sessions:start(Host),
    ok.

stop(Host) ->
    velmo_members:stop(Host),
    ejabberd_hooks:delete(start_room, Host, ?MODULE, bring_room_to_defaults, 50),
    ejabberd_commands:unregister_commands(get_commands_spec()),
    ejabberd_hooks:delete(muc_filter_message, Host, ?MODULE, filter_message, 10),
    ejabberd_hooks:delete(muc_filter_message, Host, ?MODULE, stamp_sender_role, 20),
    ejabberd_hooks:delete(muc_filter_presence, Host, ?MODULE, filter_presence, 10),
    ejabberd_hooks:delete(user_send_packet, Host, ?MODULE, refuse_unofficial_changes, 10),
    ejabberd_hooks:delete(user_send_packet, Host, ?MODULE, refuse_prefixed_names, 5),
    velmo_lost_rooms:stop(Host),
    velmo_kept_messages:stop(Host),
    velmo_room_archive_reads:stop(Host),
    velmo_join_sessions:stop(Host),
    persistent_term:erase({?MODULE, words, Host}),
    ok.

reload(Host, NewOpts, _OldOpts) ->
    load_words(Host, NewOpts).

depends(_Host, _Opts) ->
    [{mod_muc, hard}, {mod_mam, soft}].

mod_opt_type(words) -> econf:list(econf:binary());
mod_opt_type(words_file) -> econf:binary();
mod_opt_type(retract_window) -> econf:pos_int();
mod_opt_type(retract_any) -> econf:acl();
mod_opt_type(service_access) -> econf:acl().

mod_options(_Host) ->
    [{words, []}, {words_file, <<>>}, {retract_window, 60}, {retract_any, none},
     {service_access, none}].

mod_doc() ->
    #{desc => [<<"Word filter, nick rule, take-back rules, sender roles and "
                 "platform-only moderation for group chats.">>]}.

%%%===================================================================
%%% Hooks
%%%===================================================================
filter_message(#message{} = Pkt, #state{server_host = Host} = Room, _FromNick) ->
    case {banned_word_in(Host, Pkt), unclean_payload(Pkt), silenced_by_muted_all(Pkt, Room)} of
        {true, _, _} ->
            bounce(Pkt, xmpp:err_policy_violation(<<"Message contains a banned word">>,
                                                  Pkt#message.lang));
        {false, true, _} ->
            bounce(Pkt, xmpp:err_not_acceptable(<<"The payload is not clean JSON">>,
                                                Pkt#message.lang));
        {false, false, true} ->
            bounce(Pkt, xmpp:err_forbidden(<<"The group is muted">>, Pkt#message.lang));
        {false, false, false} ->
            check_retraction(Pkt, Room)
    end;
filter_message(Acc, _Room, _FromNick) ->
    Acc.

filter_presence(#presence{type = available, from = From} = Pkt, Room, Nick) ->
    case Nick == From#jid.user of
        true ->
            velmo_members:note_entry(Room, From),
            Pkt;
        false ->
            bounce(Pkt, xmpp:err_not_acceptable(<<"The nickname must be your user id">>,
                                                Pkt#presence.lang))
    end;
filter_presence(Acc, _Room, _Nick) ->
    Acc.

%%%===================================================================
%%% Names as written
%%%===================================================================
%% The stream parser resolves a prefix declared inside a stanza (the element
%% arrives here as <retract xmlns="..."/>), but keeps the name as written,
%% "w:retract", when the prefix was declared on the client's stream header.
%% Every rule here matches names as written, so it would not see such an
%% element, and the server passes it on unchanged into other users' streams
%% (through a room, as a presence, a private or direct message, an IQ), where
%% the prefix is declared nowhere: strict parsers drop the connection, lenient
%% ones take the element for a retraction or body. The sender's stream header
%% is out of the hooks' sight, so the name cannot be resolved: any stanza a
%% client sends holding a prefixed element or attribute name (but xml:lang
%% and namespace declarations) is refused here, on the one way in for users
%% (no other server may send to this one). A message or IQ is answered with
%% <bad-request/>, a presence with a presence error; no client of ours writes
%% such a name.
refuse_prefixed_names({Pkt, #{jid := Jid} = C2SState} = Acc) ->
    case prefixed_name_in(Pkt) of
        false ->
            Acc;
        true ->
            ?INFO_MSG("mod_velmo: prefixed names from ~ts refused", [jid:encode(Jid)]),
            %% The error leaves the elements out: the sender's client never
            %% saw their prefixes declared by the server either.
            ejabberd_router:route_error(
              xmpp:set_els(Pkt, []),
              xmpp:err_bad_request(<<"Namespace prefixes are not accepted">>, xmpp:get_lang(Pkt))),
            {stop, {drop, C2SState}}
    end;
refuse_prefixed_names(Acc) ->
    Acc.

prefixed_name_in(Pkt) ->
    lists:any(fun has_prefixed_name/1, xmpp:get_els(Pkt)).

has_prefixed_name(#xmlel{name = Name, attrs = Attrs, children = Children}) ->
    is_prefixed(Name)
        orelse lists:any(fun({A, _}) -> is_prefixed_attribute(A) end, Attrs)
        orelse lists:any(fun has_prefixed_name/1, Children);
has_prefixed_name({xmlcdata, _}) ->
    false;
has_prefixed_name(Decoded) ->
    %% An element the room decoded was matched by its name; its insides are
    %% checked in their written form.
    try has_prefixed_name(xmpp:encode(Decoded))
    catch _:_ -> true
    end.

is_prefixed(Name) ->
    binary:match(Name, <<":">>) /= nomatch.

is_prefixed_attribute(<<"xml:", _/binary>>) -> false;
is_prefixed_attribute(<<"xmlns:", _/binary>>) -> false;
is_prefixed_attribute(Name) -> is_prefixed(Name).

%%%===================================================================
%%% Word filter
%%%===================================================================
banned_word_in(Host, #message{body = Body} = Pkt) ->
    case persistent_term:get({?MODULE, words, Host}, []) of
        [] ->
            false;
        Words ->
            Texts = [D || #text{data = D} <- Body] ++ payload_texts(Pkt),
            lists:any(fun(T) -> binary:match(lowercase(T), Words) /= nomatch end, Texts)
    end.

%% Every text of our payload elements that a client may show.
payload_texts(#message{sub_els = Els}) ->
    lists:append([payload_strings(all_cdata(El)) || El <- payload_elements(Els)]).

payload_elements(Els) ->
    [El || #xmlel{} = El <- Els, xmpp:get_ns(El) == ?NS_PAYLOAD].

%% A payload that is not a clean JSON object is refused: clients read only
%% such payloads, so what they show is what was matched here.
unclean_payload(#message{sub_els = Els}) ->
    lists:any(fun(El) ->
                      case clean_json(all_cdata(El)) of
                          {ok, {_}} -> false;
                          _ -> true
                      end
              end, payload_elements(Els)).

%% The element's text as clients read it: all character data below it.
all_cdata(#xmlel{children = Children}) ->
    iolist_to_binary([all_cdata(C) || C <- Children]);
all_cdata({xmlcdata, Data}) ->
    Data;
all_cdata(_) ->
    <<>>.

%% The strings of a JSON payload (its own text is never shown), and the
%% texts of its text elements joined in order, as the window shows them;
%% the text itself when it is not clean JSON (such a payload is refused).
payload_strings(Text) ->
    case clean_json(Text) of
        {ok, {Pairs} = Json} -> [joined_texts(Pairs) | json_strings(Json, 1)];
        {ok, Json} -> json_strings(Json, 1);
        error -> [Text]
    end.

joined_texts(Pairs) ->
    Elems = case lists:keyfind(<<"message_elem_array">>, 1, Pairs) of
                {_, List} when is_list(List) -> List;
                _ -> []
            end,
    iolist_to_binary([T || {Elem} <- Elems, {<<"text_elem_content">>, T} <- Elem, is_binary(T)]).

%% A string is checked as it is (it may be shown as it is) and, when it is
%% clean JSON text itself, with every string inside it. Clients read such a
%% string (the cloud custom string with its reply quote) only when it is
%% clean JSON, so its decoded strings are all they can show of it.
json_strings({Pairs}, Depth) ->
    lists:append([json_strings(V, Depth) || {K, V} <- Pairs, not is_url_key(K)]);
json_strings(List, Depth) when is_list(List) ->
    lists:append([json_strings(V, Depth) || V <- List]);
json_strings(String, Depth) when is_binary(String), Depth < ?MAX_JSON_TEXT_DEPTH ->
    case clean_json(String) of
        {ok, Json} when is_tuple(Json); is_list(Json) -> [String | json_strings(Json, Depth + 1)];
        _ -> [String]
    end;
json_strings(String, _Depth) when is_binary(String) ->
    [String];
json_strings(_, _) ->
    [].

%% Clean JSON text, decoded (objects as {Pairs}), or error. Our clients read
%% JSON text from peers under the same rules (strictjson/strict_json.h):
%% standard JSON in UTF-8 with nothing after the value (jiffy refuses bad
%% escapes, lone surrogates and trailing text), no byte order mark, and no
%% object naming a key twice. A reader skipping the mark, or keeping another
%% of the repeated values, would show what was never matched here.
clean_json(<<16#EF, 16#BB, 16#BF, _/binary>>) ->
    error;
clean_json(Text) ->
    try jiffy:decode(Text) of
        Json ->
            case unique_keys(Json) of
                true -> {ok, Json};
                false -> error
            end
    catch _:_ ->
        error
    end.

unique_keys({Pairs}) ->
    Keys = [K || {K, _} <- Pairs],
    length(lists:usort(Keys)) == length(Keys) andalso lists:all(fun({_, V}) -> unique_keys(V) end, Pairs);
unique_keys(List) when is_list(List) ->
    lists:all(fun unique_keys/1, List);
unique_keys(_) ->
    true.

%% Image addresses are made by the upload service, not typed by people.
is_url_key(Key) ->
    byte_size(Key) >= 4 andalso binary:part(Key, byte_size(Key), -4) == <<"_url">>.

%% JSON escapes can make text that is not valid UTF-8; such text is still
%% compared, lowercased byte by byte.
lowercase(Text) ->
    try string:lowercase(Text) of
        Lower when is_binary(Lower) -> Lower;
        _ -> ascii_lowercase(Text)
    catch _:_ ->
        ascii_lowercase(Text)
    end.

ascii_lowercase(Text) ->
    << <<(if C >= $A, C =< $Z -> C + 32; true -> C end)>> || <<C>> <= Text >>.

load_words(Host, Opts) ->
    Inline = gen_mod:get_opt(words, Opts),
    FromFile = read_words_file(gen_mod:get_opt(words_file, Opts)),
    Words = lists:usort([string:lowercase(W) || W <- Inline ++ FromFile, W /= <<>>]),
    ?INFO_MSG("mod_velmo: ~B banned words for ~ts", [length(Words), Host]),
    persistent_term:put({?MODULE, words, Host}, Words),
    ok.

read_words_file(<<>>) ->
    [];
read_words_file(Path) ->
    case file:read_file(Path) of
        {ok, Data} ->
            Lines = binary:split(Data, [<<"\n">>, <<"\r">>], [global]),
            [W || L <- Lines, W <- [string:trim(L)], W /= <<>>,
                  binary:first(W) /= $#];
        {error, Reason} ->
            %% A missing word list must not silently disable the filter.
            erlang:error({words_file_unreadable, Path, Reason})
    end.

%%%===================================================================
%%% Take-back
%%%===================================================================
check_retraction(#message{from = From} = Pkt, #state{server_host = Host, jid = RoomJid}) ->
    case retraction_targets(Pkt) of
        [] ->
            Pkt;
        [<<>>] ->
            bounce(Pkt, xmpp:err_bad_request(<<"Take-back without a message id">>,
                                             Pkt#message.lang));
        [Id] ->
            case may_retract(Host, From, room_key(RoomJid), Id) of
                true ->
                    Pkt;
                false ->
                    bounce(Pkt, xmpp:err_not_allowed(
                                  <<"This message can no longer be taken back by you">>,
                                  Pkt#message.lang))
            end;
        [_, _ | _] ->
            %% Clients may honour any one of them; only one can be checked.
            bounce(Pkt, xmpp:err_bad_request(<<"A take-back names one message">>,
                                             Pkt#message.lang))
    end.

may_retract(Host, From, RoomKey, Id) ->
    Access = gen_mod:get_module_opt(Host, ?MODULE, retract_any),
    case acl:match_rule(Host, Access, From) of
        allow ->
            true;
        _ ->
            Window = gen_mod:get_module_opt(Host, ?MODULE, retract_window),
            case catch binary_to_integer(Id) of
                Seq when is_integer(Seq), Seq > 0 ->
                    erlang:system_time(microsecond) - Seq =< Window * 1000000
                        andalso archived_sender(RoomKey, Seq) == {ok, jid:encode(jid:remove_resource(From))};
                _ ->
                    false
            end
    end.

%% The distinct ids the retractions of a message name (<<>> for one without
%% an id); [] when the message is not a retraction.
retraction_targets(#message{sub_els = Els}) ->
    lists:usort([Id || El <- Els, Id <- [target_of(El)], Id /= none]).

target_of(#xmlel{name = <<"apply-to">>, attrs = Attrs, children = Children}) ->
    Retracts = [C || #xmlel{name = <<"retract">>} = C <- Children,
                     fxml:get_tag_attr_s(<<"xmlns">>, C) == ?NS_RETRACT_0],
    case {fxml:get_attr_s(<<"xmlns">>, Attrs), Retracts} of
        {?NS_FASTEN, [_ | _]} -> fxml:get_attr_s(<<"id">>, Attrs);
        _ -> none
    end;
target_of(#xmlel{name = <<"retract">>, attrs = Attrs}) ->
    case fxml:get_attr_s(<<"xmlns">>, Attrs) of
        ?NS_RETRACT_1 -> fxml:get_attr_s(<<"id">>, Attrs);
        _ -> none
    end;
target_of(_) ->
    none.

%%%===================================================================
%%% Sender's role
%%%===================================================================
stamp_sender_role(#message{from = From, sub_els = Els} = Pkt, #state{} = Room, _FromNick) ->
    Stamp = #xmlel{name = <<"sender">>,
                   attrs = [{<<"xmlns">>, ?NS_SENDER},
                            {<<"role">>, integer_to_binary(role_level(affiliation_of(Room, From)))}]},
    Pkt#message{sub_els = [El || El <- Els, not declares_namespace(El, ?NS_SENDER)] ++ [Stamp]};
stamp_sender_role(Acc, _Room, _FromNick) ->
    Acc.

%% The levels the platform and the window use for member roles.
role_level(owner) -> 3;
role_level(admin) -> 2;
role_level(member) -> 1;
role_level(_) -> 0.

%% Whether the element is in, or declares a prefix for, the namespace.
declares_namespace(#xmlel{attrs = Attrs}, Ns) ->
    lists:any(fun({<<"xmlns">>, V}) -> V == Ns;
                 ({<<"xmlns:", _/binary>>, V}) -> V == Ns;
                 (_) -> false
              end, Attrs);
declares_namespace(El, Ns) ->
    xmpp:get_ns(El) == Ns.

%%%===================================================================
%%% Platform-only changes
%%%===================================================================
refuse_unofficial_changes({Pkt, #{jid := Jid, lserver := Host} = C2SState} = Acc) ->
    case unofficial_change(Pkt) of
        none ->
            Acc;
        What ->
            case acl:match_rule(Host, gen_mod:get_module_opt(Host, ?MODULE, service_access), Jid) of
                allow ->
                    Acc;
                _ ->
                    ?INFO_MSG("mod_velmo: ~ts from ~ts refused", [What, jid:encode(Jid)]),
                    Lang = xmpp:get_lang(Pkt),
                    ejabberd_router:route_error(
                      Pkt, xmpp:err_forbidden(<<"Only the platform may do this">>, Lang)),
                    {stop, {drop, C2SState}}
            end
    end;
refuse_unofficial_changes(Acc) ->
    Acc.

%% What a stanza would change that only the platform may change, or none.
unofficial_change(#iq{type = Type, sub_els = Els}) ->
    Namespaces = [xmpp:get_ns(El) || El <- Els],
    case {Type, [Ns || Ns <- [?NS_VCARD, ?NS_MUC_ADMIN, ?NS_MUC_OWNER], lists:member(Ns, Namespaces)]} of
        {set, [?NS_VCARD | _]} -> <<"vCard write">>;
        {set, [?NS_MUC_ADMIN | _]} -> <<"room administration">>;
        {_, [?NS_MUC_OWNER | _]} -> <<"room configuration">>;
        _ -> none
    end;
unofficial_change(#message{type = Type, subject = Subject, sub_els = Els}) ->
    case {Type, Subject, lists:any(fun(El) -> xmpp:get_ns(El) == ?NS_XDATA end, Els)} of
        {groupchat, [_ | _], _} -> <<"subject change">>;
        {_, _, true} -> <<"voice request or approval">>;
        _ -> none
    end;
unofficial_change(_) ->
    none.

%%%===================================================================
%%% Member list and group-wide mute
%%%===================================================================
create_tables() ->
    ejabberd_mnesia:create(?MODULE, velmo_room,
                           [{disc_copies, [node()]},
                            {attributes, record_info(fields, velmo_room)}]).

get_commands_spec() ->
    [#ejabberd_commands{name = velmo_set_affiliation, tags = [muc_room],
                        desc = "Set a room affiliation and remember join time and mute end",
                        module = ?MODULE, function = set_affiliation,
                        args = [{name, binary}, {service, binary}, {jid, binary},
                                {affiliation, binary}, {mute_until, integer}],
                        result = {res, rescode}},
     #ejabberd_commands{name = velmo_set_muted_all, tags = [muc_room],
                        desc = "Mute or unmute everyone but owners and administrators",
                        module = ?MODULE, function = set_muted_all,
                        args = [{name, binary}, {service, binary}, {muted, integer}],
                        result = {res, rescode}},
     message_sender_command()].

set_affiliation(Name, Service, Jid, Affiliation, MuteUntil) ->
    case catch mod_muc_admin:set_room_affiliation(Name, Service, Jid, Affiliation) of
        ok ->
            velmo_members:remember_member(room_key(jid:make(Name, Service)), jid:decode(Jid),
                                          binary_to_existing_atom(Affiliation, utf8), MuteUntil),
            ok;
        Other ->
            ?WARNING_MSG("mod_velmo: affiliation of ~ts in ~ts not set: ~p", [Jid, Name, Other]),
            error
    end.

set_muted_all(Name, Service, Muted) ->
    case room_pid(Name, Service) of
        {ok, Pid} ->
            Key = room_key(jid:make(Name, Service)),
            mnesia:dirty_write(#velmo_room{key = Key, muted_all = Muted /= 0}),
            velmo_members:figures_changed(Pid, Key);
        error ->
            error
    end.

%% Rooms stored before the service's defaults for live rooms keep their own
%% size limit (200 unless set) and broadcast every occupant's presence. As
%% such a room starts, it is brought up to the defaults' size limit and
%% presence broadcast, once. The hook runs inside the starting room, which
%% answers calls only after its start: a helper makes the change.
bring_room_to_defaults(ServerHost, _Room, _Host) ->
    RoomPid = self(),
    Defaults = mod_muc_opt:default_room_options(ServerHost),
    spawn(fun() -> bring_to_defaults(RoomPid, Defaults) end),
    ok.

%% Stored rooms are started with the group service, before this module.
bring_running_rooms_to_defaults(Host) ->
    Defaults = mod_muc_opt:default_room_options(Host),
    Rooms = [Pid || Service <- gen_mod:get_module_opt_hosts(Host, mod_muc),
                    {_, _, Pid} <- mod_muc:get_online_rooms(Service), node(Pid) == node()],
    spawn(fun() -> [bring_to_defaults(Pid, Defaults) || Pid <- Rooms] end),
    ok.

bring_to_defaults(RoomPid, Defaults) ->
    case catch mod_muc_room:get_config(RoomPid) of
        {ok, #config{max_users = Max, presence_broadcast = Broadcast} = Config} ->
            WantedMax = proplists:get_value(max_users, Defaults, Max),
            WantedBroadcast = lists:sort(proplists:get_value(presence_broadcast, Defaults, Broadcast)),
            NewMax = case is_integer(Max) andalso is_integer(WantedMax) andalso Max < WantedMax of
                         true -> WantedMax;
                         false -> Max
                     end,
            case {NewMax, lists:sort(Broadcast)} of
                {Max, WantedBroadcast} ->
                    ok;
                _ ->
                    mod_muc_room:set_config(RoomPid, Config#config{max_users = NewMax,
                                                                   presence_broadcast = WantedBroadcast})
            end;
        _ ->
            ok
    end.

%% Also wakes a stored room that is not running yet.
room_pid(Name, Service) ->
    case catch mod_muc_admin:get_room_pid(Name, Service) of
        Pid when is_pid(Pid) -> {ok, Pid};
        _ -> error
    end.

muted_all(RoomKey) ->
    case mnesia:dirty_read(velmo_room, RoomKey) of
        [#velmo_room{muted_all = M}] -> M;
        [] -> false
    end.

silenced_by_muted_all(#message{from = From}, #state{server_host = Host, jid = RoomJid} = Room) ->
    muted_all(room_key(RoomJid))
        andalso not lists:member(affiliation_of(Room, From), [owner, admin])
        andalso acl:match_rule(Host, gen_mod:get_module_opt(Host, ?MODULE, retract_any), From) /= allow.

affiliation_of(#state{affiliations = Affs}, From) ->
    case maps:get(room_key(From), Affs, none) of
        {A, _Reason} -> A;
        A -> A
    end.

%%%===================================================================
%%% Helpers
%%%===================================================================
bounce(Pkt, Err) ->
    ejabberd_router:route_error(Pkt, Err),
    {stop, drop}.

room_key(RoomJid) ->
    jid:remove_resource(jid:tolower(RoomJid)).

%%%===================================================================
%%% Sender of an archived group message
%%%
%%% velmo_message_sender (name, service, id) answers {"sender": "<bare JID>"}:
%%% the account that sent the room message with archive id `id` (the MUC
%%% <stanza-id/>), as the room's archive recorded it. The platform service
%%% asks before it takes a message back on someone's behalf, so that its
%%% rank rule applies to the real sender, never to one its caller names.
%%% A room without such a message answers HTTP 404. The archive is read in
%%% the SQL table of mod_mam (this server's `default_db: sql`).
%%%===================================================================
message_sender_command() ->
    #ejabberd_commands{name = velmo_message_sender, tags = [muc_room],
                       desc = "Who sent the archived room message with this archive id",
                       module = ?MODULE, function = message_sender,
                       args = [{name, binary}, {service, binary}, {id, binary}],
                       result = {sender, string}}.

message_sender(Name, Service, Id) ->
    case {jid:make(Name, Service), catch binary_to_integer(Id)} of
        {#jid{} = RoomJid, Seq} when is_integer(Seq), Seq > 0 ->
            case archived_sender(RoomJid, Seq) of
                {ok, Sender} ->
                    Sender;
                not_found ->
                    {error, not_exists, 1, <<"No message with this id in the room">>};
                {error, Reason} ->
                    ?WARNING_MSG("mod_velmo: archive of ~ts not readable: ~p", [Name, Reason]),
                    {error, db_failure, 2, <<"The room archive cannot be read">>}
            end;
        _ ->
            {error, not_exists, 1, <<"No message with this id in the room">>}
    end.

archived_sender(RoomJid, Seq) ->
    {LName, LService, _} = jid:tolower(RoomJid),
    Host = ejabberd_router:host_of_route(LService),
    Type = ejabberd_option:sql_type(Host),
    Literal = fun(Text) -> ejabberd_sql:to_string_literal(Type, Text) end,
    %% mod_mam keeps a room's messages under the room's bare JID, with the
    %% real sender's bare JID in bare_peer and the archive id in timestamp.
    HostClause = case ejabberd_sql:use_new_schema() of
                     true -> [<<" AND server_host=">>, Literal(Host)];
                     false -> []
                 end,
    Query = [<<"SELECT bare_peer FROM archive WHERE username=">>,
             Literal(jid:encode({LName, LService, <<>>})),
             <<" AND kind='groupchat' AND timestamp=">>, integer_to_binary(Seq), HostClause],
    case catch ejabberd_sql:sql_query(Host, Query) of
        {selected, _Columns, [[Sender] | _]} -> {ok, Sender};
        {selected, _Columns, []} -> not_found;
        Other -> {error, Other}
    end.
