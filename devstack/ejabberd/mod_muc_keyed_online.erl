%%% The group service's online rooms and occupants (mod_muc `ram_db_type:
%%% keyed_online`): mod_muc's Mnesia RAM storage, except that every
%%% question about one member is answered by a key lookup.
%%%
%%% Why: a room asks, on every join, how many rooms the joining member is in
%%% (mod_muc's max_user_conferences). mod_muc_mnesia keeps the occupants in
%%% a bag keyed by the member, but asks with a match whose key is left open
%%% and compared in a guard, so the table walks every occupant of every room
%%% on the node for each join, inside the room's own process. In a group of
%%% 5 000 the n-th join walks n entries: the members of a node that died,
%%% coming back together, queued behind that walk one by one.
%%%
%%% Here the member is the key of the match (ets then reads that member's
%%% entries only) and the service's room domain is read once at start, not
%%% on every question. Rooms are kept as mod_muc_mnesia keeps them: a Mnesia
%%% RAM table shared by the cluster's nodes (a room is found from any node),
%%% its entries of a node that went down removed by the survivors.
%%%
%%% Occupants are a table of the node that runs their room, as in
%%% mod_muc_mnesia: only the room registers and unregisters them.
-module(mod_muc_keyed_online).

-behaviour(gen_server).

-export([init/2, register_online_room/4, unregister_online_room/4, find_online_room/3,
         get_online_rooms/3, count_online_rooms/2, rsm_supported/0,
         register_online_user/4, unregister_online_user/4,
         count_online_rooms_by_user/3, get_online_rooms_by_user/3,
         find_online_room_by_pid/2]).
-export([start_link/2, init/1, handle_call/3, handle_cast/2, handle_info/2, terminate/2,
         code_change/3]).

-include("logger.hrl").
-include("mod_muc.hrl").

%% Occupants: a bag keyed by {User, Server}, one entry a room and resource.
-define(USERS, velmo_muc_online_users).
%% The room domain of a server host, read once.
-define(MUC_HOST(ServerHost), {?MODULE, muc_host, ServerHost}).

%%%===================================================================
%%% Start
%%%===================================================================
init(Host, Opts) ->
    Spec = #{id => ?MODULE, start => {?MODULE, start_link, [Host, Opts]},
             restart => transient, shutdown => 5000, type => worker, modules => [?MODULE]},
    case supervisor:start_child(ejabberd_backend_sup, Spec) of
        {ok, _Pid} -> ok;
        {error, {already_started, _}} -> ok;
        Err -> Err
    end.

start_link(Host, Opts) ->
    gen_server:start_link({local, gen_mod:get_module_proc(Host, ?MODULE)}, ?MODULE, [Host, Opts], []).

init([Host, Opts]) ->
    [MucHost | _] = mod_muc_opt:hosts(Opts),
    persistent_term:put(?MUC_HOST(Host), MucHost),
    ejabberd_mnesia:create(?MODULE, muc_online_room,
                           [{ram_copies, [node()]}, {type, ordered_set},
                            {attributes, record_info(fields, muc_online_room)}]),
    catch ets:new(?USERS, [bag, named_table, public, {keypos, #muc_online_users.us},
                           {read_concurrency, true}, {write_concurrency, true}]),
    %% Rooms this node ran before a restart are gone with their processes.
    forget_rooms_of(node()),
    mnesia:subscribe(system),
    {ok, Host}.

%%%===================================================================
%%% Rooms: as mod_muc_mnesia keeps them
%%%===================================================================
register_online_room(ServerHost, Room, Host, Pid) ->
    mod_muc_mnesia:register_online_room(ServerHost, Room, Host, Pid).

unregister_online_room(ServerHost, Room, Host, Pid) ->
    mod_muc_mnesia:unregister_online_room(ServerHost, Room, Host, Pid).

find_online_room(ServerHost, Room, Host) ->
    mod_muc_mnesia:find_online_room(ServerHost, Room, Host).

find_online_room_by_pid(ServerHost, Pid) ->
    mod_muc_mnesia:find_online_room_by_pid(ServerHost, Pid).

get_online_rooms(ServerHost, Host, RSM) ->
    mod_muc_mnesia:get_online_rooms(ServerHost, Host, RSM).

count_online_rooms(ServerHost, Host) ->
    mod_muc_mnesia:count_online_rooms(ServerHost, Host).

rsm_supported() ->
    true.

%%%===================================================================
%%% Occupants: every question is one member's, read by its key
%%%===================================================================
register_online_user(_ServerHost, {U, S, R}, Room, Host) ->
    ets:insert(?USERS, #muc_online_users{us = {U, S}, resource = R, room = Room, host = Host}).

unregister_online_user(_ServerHost, {U, S, R}, Room, Host) ->
    ets:delete_object(?USERS, #muc_online_users{us = {U, S}, resource = R, room = Room, host = Host}).

count_online_rooms_by_user(ServerHost, U, S) ->
    ets:select_count(?USERS, [{#muc_online_users{us = {U, S}, host = muc_host(ServerHost), _ = '_'},
                               [], [true]}]).

get_online_rooms_by_user(ServerHost, U, S) ->
    MucHost = muc_host(ServerHost),
    ets:select(?USERS, [{#muc_online_users{us = {U, S}, room = '$1', host = MucHost, _ = '_'},
                         [], [{{'$1', MucHost}}]}]).

muc_host(ServerHost) ->
    case persistent_term:get(?MUC_HOST(ServerHost), undefined) of
        undefined -> hd(gen_mod:get_module_opt_hosts(ServerHost, mod_muc));
        MucHost -> MucHost
    end.

%%%===================================================================
%%% A node that goes down takes its rooms with it
%%%===================================================================
handle_info({mnesia_system_event, {mnesia_down, Node}}, Host) ->
    forget_rooms_of(Node),
    {noreply, Host};
handle_info({mnesia_system_event, _}, Host) ->
    {noreply, Host};
handle_info(Info, Host) ->
    ?WARNING_MSG("Unexpected info: ~p", [Info]),
    {noreply, Host}.

handle_call(Request, From, Host) ->
    ?WARNING_MSG("Unexpected call from ~p: ~p", [From, Request]),
    {noreply, Host}.

handle_cast(Msg, Host) ->
    ?WARNING_MSG("Unexpected cast: ~p", [Msg]),
    {noreply, Host}.

terminate(_Reason, Host) ->
    persistent_term:erase(?MUC_HOST(Host)),
    ok.

code_change(_OldVsn, Host, _Extra) ->
    {ok, Host}.

forget_rooms_of(Node) ->
    F = fun() ->
                Gone = mnesia:select(muc_online_room,
                                     [{#muc_online_room{pid = '$1', _ = '_'},
                                       [{'==', {node, '$1'}, Node}], ['$_']}]),
                lists:foreach(fun mnesia:delete_object/1, Gone)
        end,
    mnesia:async_dirty(F).
