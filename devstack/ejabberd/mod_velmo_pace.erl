%%% The pace of a group: slow mode and the flood shield, enforced inside the
%%% MUC room before a message is looked at by the other group rules,
%%% broadcast or archived.
%%%
%%% 1. Slow mode. The platform service sets a room's slow mode with the admin
%%%    command velmo_set_slow_mode (name, service, seconds): 0 off, else the
%%%    seconds that must pass between two messages of one member. A message
%%%    sent earlier is bounced to its sender with a standard error a plain
%%%    client shows, and our element naming the seconds left:
%%%
%%%      <error type="wait">
%%%        <resource-constraint xmlns="urn:ietf:params:xml:ns:xmpp-stanzas"/>
%%%        <text xmlns="urn:ietf:params:xml:ns:xmpp-stanzas">Slow mode is on
%%%          (one message every 30 s): wait 7 s</text>
%%%        <slow-mode xmlns="urn:velmo:pace:0" seconds="30" wait="7"/>
%%%      </error>
%%%
%%% 2. Flood shield, whatever the room's mode. A member may send at most
%%%    `flood_count` messages within `flood_window` seconds (a room's own
%%%    count set with velmo_set_flood_count (name, service, count), 0 for
%%%    the default); one more is bounced like an early message, with
%%%    <flood xmlns="urn:velmo:pace:0" count="20" window="10" wait="3"/>.
%%%    The same text as the member's last message within `repeat_window`
%%%    seconds is bounced with <policy-violation/> (type modify) and
%%%    <repeated xmlns="urn:velmo:pace:0" wait="12"/>. A count or window of
%%%    0 turns that rule off.
%%%
%%% Owners, administrators and accounts of the `exempt` access rule (the
%%% platform service) are never held. Only groupchat messages with a body
%%% count; take-backs (XEP-0424) pass, so a member can always take back.
%%%
%%% Who is held is the account (bare JID), never the connection: logging in
%%% again or sending from a second device finds the same last send. The
%%% rooms' settings and the members' last sends are Mnesia tables, copied to
%%% every node of a cluster; a room runs on one node, and the times stay
%%% when it moves to another. A message counts once every rule of the room
%%% has let it through (hook priority 45, before mod_mam archives at 50):
%%% a message bounced for a banned word holds nobody.
%%%
%%% What was refused is logged once every `log_interval` seconds per room
%%% at most (counts by rule), never once per message.
-module(mod_velmo_pace).
-behaviour(gen_mod).

-export([start/2, stop/1, reload/3, depends/2, mod_opt_type/1, mod_options/1, mod_doc/0]).
-export([check_pace/3, count_send/3, get_commands_spec/0, set_slow_mode/3, set_flood_count/3]).

-include("xmpp.hrl").
-include("logger.hrl").
-include("mod_muc_room.hrl").
-include("ejabberd_commands.hrl").

-define(NS_PACE, <<"urn:velmo:pace:0">>).
-define(NS_FASTEN, <<"urn:xmpp:fasten:0">>).
-define(NS_RETRACT_0, <<"urn:xmpp:message-retract:0">>).
-define(NS_RETRACT_1, <<"urn:xmpp:message-retract:1">>).
%% The slow-mode steps the platform offers.
-define(SLOW_MODES, [0, 3, 10, 30, 60]).

%% slow_seconds 0: off; flood_count 0: the module's default.
-record(velmo_pace_room, {key :: {binary(), binary(), binary()},
                          slow_seconds = 0 :: non_neg_integer(),
                          flood_count = 0 :: non_neg_integer()}).
%% One member's recent sends in one room, times in milliseconds.
-record(velmo_pace_sent, {key :: {{binary(), binary(), binary()}, {binary(), binary(), binary()}},
                          last = 0 :: integer(),
                          recent = [] :: [integer()],
                          text_hash = 0 :: integer()}).

%%%===================================================================
%%% gen_mod
%%%===================================================================
start(Host, _Opts) ->
    ejabberd_mnesia:create(?MODULE, velmo_pace_room,
                           [{disc_copies, [node()]},
                            {attributes, record_info(fields, velmo_pace_room)}]),
    ejabberd_mnesia:create(?MODULE, velmo_pace_sent,
                           [{ram_copies, [node()]},
                            {attributes, record_info(fields, velmo_pace_sent)}]),
    ejabberd_commands:register_commands(?MODULE, get_commands_spec()),
    %% Before mod_velmo's filters (10): a refused flood costs the room no
    %% JSON reading.
    ejabberd_hooks:add(muc_filter_message, Host, ?MODULE, check_pace, 5),
    %% After every filter, before mod_mam archives (50).
    ejabberd_hooks:add(muc_filter_message, Host, ?MODULE, count_send, 45),
    ok.

stop(Host) ->
    ejabberd_commands:unregister_commands(get_commands_spec()),
    ejabberd_hooks:delete(muc_filter_message, Host, ?MODULE, check_pace, 5),
    ejabberd_hooks:delete(muc_filter_message, Host, ?MODULE, count_send, 45),
    ok.

reload(_Host, _NewOpts, _OldOpts) ->
    ok.

depends(_Host, _Opts) ->
    [{mod_muc, hard}].

mod_opt_type(flood_count) -> econf:non_neg_int();
mod_opt_type(flood_window) -> econf:non_neg_int();
mod_opt_type(repeat_window) -> econf:non_neg_int();
mod_opt_type(log_interval) -> econf:pos_int();
mod_opt_type(exempt) -> econf:acl().

mod_options(_Host) ->
    [{flood_count, 20}, {flood_window, 10}, {repeat_window, 30}, {log_interval, 10}, {exempt, none}].

mod_doc() ->
    #{desc => [<<"Slow mode and the flood shield of group chats.">>]}.

%%%===================================================================
%%% Hooks
%%%===================================================================
check_pace(#message{} = Pkt, #state{} = Room, _FromNick) ->
    case paced(Pkt, Room) of
        false ->
            Pkt;
        {true, Key} ->
            case refusal(Pkt, Room, Key, now_ms()) of
                none ->
                    Pkt;
                {Rule, Err} ->
                    note_refusal(Room, Rule),
                    ejabberd_router:route_error(Pkt, Err),
                    {stop, drop}
            end
    end;
check_pace(Acc, _Room, _FromNick) ->
    Acc.

count_send(#message{} = Pkt, #state{server_host = Host} = Room, _FromNick) ->
    case paced(Pkt, Room) of
        false ->
            ok;
        {true, Key} ->
            Now = now_ms(),
            Window = gen_mod:get_module_opt(Host, ?MODULE, flood_window) * 1000,
            Old = case mnesia:dirty_read(velmo_pace_sent, Key) of
                      [R] -> R;
                      [] -> #velmo_pace_sent{key = Key}
                  end,
            Limit = flood_count(Room),
            Recent = lists:sublist([Now | [T || T <- Old#velmo_pace_sent.recent, Now - T < Window]],
                                   max(Limit, 1)),
            mnesia:dirty_write(Old#velmo_pace_sent{last = Now, recent = Recent,
                                                   text_hash = text_hash(Pkt)})
    end,
    Pkt;
count_send(Acc, _Room, _FromNick) ->
    Acc.

%%%===================================================================
%%% Rules
%%%===================================================================
%% {true, Key} when the message counts against its sender's pace.
paced(#message{type = groupchat, from = From, body = [_ | _]} = Pkt,
      #state{server_host = Host, jid = RoomJid} = Room) ->
    Exempt = lists:member(affiliation_of(Room, From), [owner, admin])
        orelse acl:match_rule(Host, gen_mod:get_module_opt(Host, ?MODULE, exempt), From) == allow
        orelse is_retraction(Pkt),
    case Exempt of
        true -> false;
        false -> {true, {bare(RoomJid), bare(From)}}
    end;
paced(_Pkt, _Room) ->
    false.

refusal(#message{lang = Lang} = Pkt, #state{server_host = Host} = Room, Key, Now) ->
    Sent = case mnesia:dirty_read(velmo_pace_sent, Key) of
               [R] -> R;
               [] -> #velmo_pace_sent{key = Key}
           end,
    #velmo_pace_room{slow_seconds = SlowSeconds} = room_setting(Room),
    Slow = SlowSeconds * 1000,
    Limit = flood_count(Room),
    Window = gen_mod:get_module_opt(Host, ?MODULE, flood_window) * 1000,
    RepeatWindow = gen_mod:get_module_opt(Host, ?MODULE, repeat_window) * 1000,
    Recent = [T || T <- Sent#velmo_pace_sent.recent, Now - T < Window],
    Last = Sent#velmo_pace_sent.last,
    if
        Slow > 0, Last > 0, Now - Last < Slow ->
            Wait = seconds_up(Slow - (Now - Last)),
            {slow_mode,
             pace_error(resource_constraint,
                        io_lib:format("Slow mode is on (one message every ~B s): wait ~B s",
                                      [Slow div 1000, Wait]),
                        <<"slow-mode">>, [{<<"seconds">>, Slow div 1000}, {<<"wait">>, Wait}], Lang)};
        Limit > 0, Window > 0, length(Recent) >= Limit ->
            Wait = seconds_up(Window - (Now - lists:min(Recent))),
            {flood,
             pace_error(resource_constraint,
                        io_lib:format("Too many messages (at most ~B in ~B s): wait ~B s",
                                      [Limit, Window div 1000, Wait]),
                        <<"flood">>, [{<<"count">>, Limit}, {<<"window">>, Window div 1000},
                                      {<<"wait">>, Wait}], Lang)};
        RepeatWindow > 0, Last > 0, Now - Last < RepeatWindow ->
            case text_hash(Pkt) == Sent#velmo_pace_sent.text_hash of
                true ->
                    Wait = seconds_up(RepeatWindow - (Now - Last)),
                    {repeated,
                     pace_error(policy_violation,
                                io_lib:format("The same message again: send something else, "
                                              "or wait ~B s", [Wait]),
                                <<"repeated">>, [{<<"wait">>, Wait}], Lang)};
                false ->
                    none
            end;
        true ->
            none
    end.

pace_error(Condition, Text, Name, Attrs, Lang) ->
    Err = case Condition of
              resource_constraint -> xmpp:err_resource_constraint(iolist_to_binary(Text), Lang);
              policy_violation -> xmpp:err_policy_violation(iolist_to_binary(Text), Lang)
          end,
    Detail = #xmlel{name = Name,
                    attrs = [{<<"xmlns">>, ?NS_PACE}
                             | [{K, integer_to_binary(V)} || {K, V} <- Attrs]]},
    Err#stanza_error{sub_els = [Detail]}.

flood_count(#state{server_host = Host} = Room) ->
    #velmo_pace_room{flood_count = Count} = room_setting(Room),
    case Count of
        0 -> gen_mod:get_module_opt(Host, ?MODULE, flood_count);
        N -> N
    end.

room_setting(#state{jid = RoomJid}) ->
    Key = bare(RoomJid),
    case mnesia:dirty_read(velmo_pace_room, Key) of
        [R] -> R;
        [] -> #velmo_pace_room{key = Key}
    end.

%% The text a reader sees; the same text twice is the same flood.
text_hash(#message{body = Body}) ->
    erlang:phash2(string:trim(iolist_to_binary([D || #text{data = D} <- Body]))).

is_retraction(#message{sub_els = Els}) ->
    lists:any(fun(El) ->
                      lists:member(xmpp:get_ns(El), [?NS_FASTEN, ?NS_RETRACT_0, ?NS_RETRACT_1])
              end, Els).

affiliation_of(#state{affiliations = Affs}, From) ->
    case maps:get(bare(From), Affs, none) of
        {A, _Reason} -> A;
        A -> A
    end.

seconds_up(Ms) ->
    max(1, (Ms + 999) div 1000).

now_ms() ->
    erlang:system_time(millisecond).

bare(Jid) ->
    jid:remove_resource(jid:tolower(Jid)).

%%%===================================================================
%%% Log of refusals
%%%===================================================================
%% Counts live in the room's own process (the hooks run there): no lock, and
%% they go with the room. One line per room at most every log_interval s.
note_refusal(#state{server_host = Host, jid = RoomJid}, Rule) ->
    Counts = case get({?MODULE, refused}) of
                 undefined -> #{};
                 C -> C
             end,
    Now = now_ms(),
    Since = case get({?MODULE, logged}) of
                undefined -> 0;
                T -> T
            end,
    Next = maps:update_with(Rule, fun(N) -> N + 1 end, 1, Counts),
    case Now - Since >= gen_mod:get_module_opt(Host, ?MODULE, log_interval) * 1000 of
        true ->
            ?INFO_MSG("mod_velmo_pace: ~ts refused ~ts",
                      [jid:encode(RoomJid),
                       lists:join(", ", [io_lib:format("~B ~ts", [N, R])
                                         || {R, N} <- lists:sort(maps:to_list(Next))])]),
            put({?MODULE, refused}, #{}),
            put({?MODULE, logged}, Now);
        false ->
            put({?MODULE, refused}, Next)
    end.

%%%===================================================================
%%% Admin commands
%%%===================================================================
get_commands_spec() ->
    [#ejabberd_commands{name = velmo_set_slow_mode, tags = [muc_room],
                        desc = "Set the seconds between two messages of one member (0 off)",
                        module = ?MODULE, function = set_slow_mode,
                        args = [{name, binary}, {service, binary}, {seconds, integer}],
                        result = {res, rescode}},
     #ejabberd_commands{name = velmo_set_flood_count, tags = [muc_room],
                        desc = "Set how many messages one member may send within the flood window (0 default)",
                        module = ?MODULE, function = set_flood_count,
                        args = [{name, binary}, {service, binary}, {count, integer}],
                        result = {res, rescode}}].

set_slow_mode(Name, Service, Seconds) ->
    case lists:member(Seconds, ?SLOW_MODES) of
        true -> update_room(Name, Service, fun(R) -> R#velmo_pace_room{slow_seconds = Seconds} end);
        false -> error
    end.

set_flood_count(Name, Service, Count) when Count >= 0 ->
    update_room(Name, Service, fun(R) -> R#velmo_pace_room{flood_count = Count} end);
set_flood_count(_Name, _Service, _Count) ->
    error.

update_room(Name, Service, Change) ->
    case catch mod_muc_admin:get_room_pid(Name, Service) of
        Pid when is_pid(Pid) ->
            Key = bare(jid:make(Name, Service)),
            F = fun() ->
                        Old = case mnesia:read(velmo_pace_room, Key) of
                                  [R] -> R;
                                  [] -> #velmo_pace_room{key = Key}
                              end,
                        mnesia:write(Change(Old))
                end,
            case mnesia:transaction(F) of
                {atomic, ok} -> ok;
                Other ->
                    ?WARNING_MSG("mod_velmo_pace: ~ts not changed: ~p", [Name, Other]),
                    error
            end;
        _ ->
            error
    end.
