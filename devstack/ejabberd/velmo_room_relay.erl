%%% One relay process per cluster node, for rooms running on other nodes.
%%%
%%% A room sends a groupchat message to the occupants whose sessions run on
%%% another node in one copy for that node, to its relay, with the list of
%%% those occupants and their connection processes:
%%%
%%%   {deliver, Message, [{ConnectionPid, OccupantFullJid}, ...]}
%%%
%%% and the relay sends each of them the message as ejabberd_sm would,
%%% `{route, Message}` with `to` set to the occupant, in the order of the
%%% list and in the order the copies arrive. Without it the room's node
%%% encodes and sends one copy per occupant over the connection between the
%%% nodes.
%%%
%%% Relays that serve are members of a process group (OTP's pg, scope
%%% velmo_room_relays), so a room's node sees which nodes have one; a node
%%% without one gets the usual routing. The group, the relay and this node's
%%% membership are started by mod_velmo_room_delivery.
-module(velmo_room_relay).

-export([ensure_started/0, serve/0, stop_serving/0, relays/0, relay/3, hand_over/3]).
-export([start_link/0, init/1]).

-define(SCOPE, velmo_room_relays).
-define(GROUP, relays).
-define(RELAY, velmo_room_relay).

%% The process group's scope and this node's relay, under ejabberd's
%% supervisor of module processes so that they outlive whoever starts them.
ensure_started() ->
    start_child(#{id => ?SCOPE, start => {pg, start_link, [?SCOPE]}}),
    start_child(#{id => ?RELAY, start => {?MODULE, start_link, []}}).

start_child(Spec) ->
    case supervisor:start_child(ejabberd_gen_mod_sup, Spec) of
        {ok, _} -> ok;
        {error, {already_started, _}} -> ok;
        {error, already_present} -> restart_child(maps:get(id, Spec))
    end.

restart_child(Id) ->
    case supervisor:restart_child(ejabberd_gen_mod_sup, Id) of
        {ok, _} -> ok;
        {error, running} -> ok
    end.

%% This node's relay takes other nodes' rooms' messages, or stops taking them.
serve() ->
    case lists:member(whereis(?RELAY), pg:get_local_members(?SCOPE, ?GROUP)) of
        true -> ok;
        false -> pg:join(?SCOPE, ?GROUP, whereis(?RELAY))
    end.

stop_serving() ->
    case whereis(?RELAY) of
        undefined -> ok;
        Pid -> pg:leave(?SCOPE, ?GROUP, Pid), ok
    end.

%% The serving relays: node => relay.
relays() ->
    try pg:get_members(?SCOPE, ?GROUP) of
        Pids -> maps:from_list([{node(Pid), Pid} || Pid <- Pids])
    catch _:_ -> #{}
    end.

relay(Relay, Message, Targets) ->
    ejabberd_cluster:send(Relay, {deliver, Message, Targets}).

%% A room message handed to an occupant's connection process as
%% ejabberd_sm hands it one: `{route, Message}` with `to` set to the occupant.
hand_over(Pid, Message, To) ->
    ejabberd_c2s:route(Pid, {route, xmpp:set_to(Message, To)}).

start_link() ->
    proc_lib:start_link(?MODULE, init, [self()]).

init(Parent) ->
    register(?RELAY, self()),
    %% Copies queue here while the node is busy; keeping the queue off the
    %% heap keeps each collection as small as the relay's live data.
    process_flag(message_queue_data, off_heap),
    proc_lib:init_ack(Parent, {ok, self()}),
    loop().

loop() ->
    receive
        {deliver, Message, Targets} ->
            lists:foreach(fun({Pid, To}) -> hand_over(Pid, Message, To) end, Targets);
        _ ->
            ok
    end,
    loop().
