%%% Occupants of group rooms that ran on a cluster node which went down.
%%%
%%% A MUC room runs on one node of the cluster. When that node dies, the
%%% room's process and its list of occupants die with it; the room starts
%%% again on another node at the next stanza addressed to it, empty. Members
%%% connected through the surviving nodes are not told: their clients still
%%% believe they are in the room, their messages are refused (not an
%%% occupant) and they receive nothing. Members of the dead node reconnect
%%% elsewhere and join again by themselves.
%%%
%%% So each node watches the others. Once a node is down and the cluster has
%%% forgotten the rooms it ran, every session on this node is told that it
%%% left each room it had entered (its directed presences) that does not
%%% count it among its occupants: the self-presence of type unavailable with
%%% the MUC status codes 110 and 332 ("removed because of a system
%%% shutdown"). The client enters the room again by itself and reads what
%%% was said meanwhile from the archive, from the newest message it saw;
%%% putting it back silently would lose what others said before it was back.
%%%
%%% Started and stopped by mod_velmo.
-module(velmo_lost_rooms).

-export([start/1, stop/1, c2s_handle_info/2]).

-include("xmpp.hrl").
-include("logger.hrl").

-define(WATCHER, velmo_lost_rooms_watcher).
%% How often, and how long, to look whether the dead node's rooms are gone
%% from the cluster's room table.
-define(FORGOTTEN_POLL_MS, 100).
-define(FORGOTTEN_WAIT_MS, 10000).
-define(HOOK_PRIORITY, 50).
%% MUC status codes: this presence is about you; removed because of a system shutdown.
-define(SELF_PRESENCE, 110).
-define(SYSTEM_SHUTDOWN, 332).

start(Host) ->
    ejabberd_hooks:add(c2s_handle_info, Host, ?MODULE, c2s_handle_info, ?HOOK_PRIORITY),
    ensure_watcher().

stop(Host) ->
    ejabberd_hooks:delete(c2s_handle_info, Host, ?MODULE, c2s_handle_info, ?HOOK_PRIORITY).

%% One watcher per node, outliving the process that starts the module.
ensure_watcher() ->
    case whereis(?WATCHER) of
        undefined ->
            Self = self(),
            Pid = proc_lib:spawn(fun() -> watch(Self) end),
            receive {Pid, watching} -> ok after 5000 -> error(lost_rooms_watcher_timeout) end;
        _ ->
            ok
    end.

watch(Starter) ->
    register(?WATCHER, self()),
    ok = net_kernel:monitor_nodes(true),
    Starter ! {self(), watching},
    watch_loop().

watch_loop() ->
    receive
        {nodedown, Node} ->
            proc_lib:spawn(fun() -> tell_about_rooms_of(Node) end);
        _ ->
            ok
    end,
    watch_loop().

tell_about_rooms_of(Node) ->
    MucHosts = muc_hosts(),
    case wait_until_forgotten(Node, MucHosts, ?FORGOTTEN_WAIT_MS) of
        ok -> ok;
        timeout -> ?WARNING_MSG("velmo_lost_rooms: rooms of ~p still listed; rejoining anyway", [Node])
    end,
    Sessions = [Pid || Host <- ejabberd_option:hosts(),
                       {U, S, R} <- ejabberd_sm:get_vh_session_list(Host),
                       Pid <- [ejabberd_sm:get_session_pid(U, S, R)], is_pid(Pid)],
    ?INFO_MSG("velmo_lost_rooms: ~p is down; ~B local sessions look for rooms they lost",
              [Node, length(Sessions)]),
    [Pid ! {velmo_lost_rooms, MucHosts} || Pid <- Sessions],
    ok.

muc_hosts() ->
    lists:usort([M || Host <- ejabberd_option:hosts(), gen_mod:is_loaded(Host, mod_muc),
                      M <- gen_mod:get_module_opt_hosts(Host, mod_muc)]).

%% mod_muc drops a dead node's rooms from the cluster's table when it hears of
%% the node's end; a presence sent before would go to a dead process.
wait_until_forgotten(_Node, _MucHosts, Left) when Left =< 0 ->
    timeout;
wait_until_forgotten(Node, MucHosts, Left) ->
    Listed = [P || M <- MucHosts, {_, _, P} <- mod_muc:get_online_rooms(M), node(P) == Node],
    case Listed of
        [] ->
            ok;
        _ ->
            timer:sleep(?FORGOTTEN_POLL_MS),
            wait_until_forgotten(Node, MucHosts, Left - ?FORGOTTEN_POLL_MS)
    end.

%% Runs in the session's own process, which knows the rooms it entered.
c2s_handle_info(#{jid := Jid, pres_a := Entered} = State, {velmo_lost_rooms, MucHosts}) ->
    Lost = [RoomNick || {Name, Service, Nick} = RoomNick <- gb_sets:to_list(Entered),
                        Name /= <<>>, Nick /= <<>>, lists:member(Service, MucHosts),
                        not occupant(Jid, Name, Service)],
    lists:foreach(fun(RoomNick) -> tell_removed(Jid, RoomNick) end, Lost),
    %% No longer present there: leaving the session sends those rooms nothing.
    Left = lists:foldl(fun gb_sets:del_element/2, Entered, Lost),
    {stop, State#{pres_a := Left}};
c2s_handle_info(State, _Info) ->
    State.

%% Asked of the count the room's node keeps, not of the room's state: every
%% session of a room of thousands asks at once, and a copy of the whole room
%% for each would take minutes.
occupant(Jid, Name, Service) ->
    case mod_muc:find_online_room(Name, Service) of
        {ok, Pid} -> velmo_members:is_occupant(Pid, {Name, Service, Jid});
        error -> false
    end.

tell_removed(Jid, {Name, Service, Nick}) ->
    ?INFO_MSG("velmo_lost_rooms: ~ts is out of ~ts@~ts", [jid:encode(Jid), Name, Service]),
    Item = #muc_item{affiliation = none, role = none, jid = Jid},
    ejabberd_router:route(#presence{type = unavailable, from = jid:make(Name, Service, Nick), to = Jid,
                                    sub_els = [#muc_user{items = [Item],
                                                         status_codes = [?SELF_PRESENCE, ?SYSTEM_SHUTDOWN]}]}).
