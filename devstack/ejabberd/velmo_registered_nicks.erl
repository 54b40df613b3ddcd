%%% Registered room nicknames (XEP-0045 registration with the group
%%% service), held in memory on every node of the cluster.
%%%
%%% A room asks, on every join, whether the joiner's nickname is registered
%%% to someone else. mod_muc_sql asks the database each time, from inside the
%%% room's process: after a node dies, thousands of joins each waited for a
%%% connection of the node's SQL pool, one after another, behind the
%%% archive's reads and writes.
%%%
%%% Here the registrations are a Mnesia RAM table with a copy on every node
%%% (velmo_registered_nick: {Host, Nick} -> the owner's bare JID), read with
%%% a key lookup. The database stays what is true: a registration or its
%%% removal is written there first (mod_muc_sql, which also refuses a
%%% nickname someone else holds) and then to every node's copy in one
%%% transaction. The first node to start fills the table from the database;
%%% a node joining or coming back gets its copy from a running one. A node
%%% that cannot get the table ready at start asks the database as before.
%%%
%%% Used by mod_muc_member_rows.
-module(velmo_registered_nicks).

-export([init/1, can_use_nick/4, get_nick/3, set_nick/4]).

-include("logger.hrl").

-define(SQL, mod_muc_sql).
-define(TABLE, velmo_registered_nick).
-define(READY(LServer), {?MODULE, ready, LServer}).
%% How long a node waits at start for its copy.
-define(LOAD_TIMEOUT_MS, 60000).

-record(velmo_registered_nick, {host_nick :: {binary(), binary()}, jid :: binary()}).

init(LServer) ->
    persistent_term:put(?READY(LServer), false),
    ejabberd_mnesia:create(?MODULE, ?TABLE, [{ram_copies, [node()]}, {index, [jid]},
                                            {attributes, record_info(fields, ?TABLE)}]),
    case mnesia:wait_for_tables([?TABLE], ?LOAD_TIMEOUT_MS) of
        ok ->
            case mnesia:table_info(?TABLE, active_replicas) -- [node()] of
                [] -> load(LServer);
                _FromAnotherNode -> persistent_term:put(?READY(LServer), true)
            end;
        Other ->
            ?ERROR_MSG("velmo_registered_nicks: no copy of the nicknames on this node (~p); "
                       "joins ask the database", [Other])
    end.

%% The only copy: everything the database holds.
load(LServer) ->
    case ejabberd_sql:sql_query(LServer, [<<"SELECT host, nick, jid FROM muc_registered">>]) of
        {selected, _, Rows} ->
            {atomic, ok} = mnesia:transaction(
                             fun() ->
                                     [mnesia:write(#velmo_registered_nick{host_nick = {Host, Nick}, jid = Jid})
                                      || [Host, Nick, Jid] <- Rows],
                                     ok
                             end),
            persistent_term:put(?READY(LServer), true);
        Other ->
            ?ERROR_MSG("velmo_registered_nicks: nicknames not read (~p); joins ask the database", [Other])
    end.

ready(LServer) ->
    persistent_term:get(?READY(LServer), false).

%% True unless the nickname is registered to another account.
can_use_nick(LServer, Host, From, Nick) ->
    case ready(LServer) of
        false ->
            ?SQL:can_use_nick(LServer, Host, From, Nick);
        true ->
            case mnesia:dirty_read(?TABLE, {Host, Nick}) of
                [] -> true;
                [#velmo_registered_nick{jid = Owner}] -> Owner == bare(From)
            end
    end.

get_nick(LServer, Host, From) ->
    case ready(LServer) of
        false ->
            ?SQL:get_nick(LServer, Host, From);
        true ->
            case [N || #velmo_registered_nick{host_nick = {H, N}} <- mnesia:dirty_index_read(?TABLE, bare(From), jid),
                       H == Host] of
                [Nick | _] -> Nick;
                [] -> error
            end
    end.

%% <<"">> removes the account's registration.
set_nick(LServer, Host, From, Nick) ->
    case ?SQL:set_nick(LServer, Host, From, Nick) of
        {atomic, ok} = Done ->
            Jid = bare(From),
            case mnesia:transaction(fun() -> replace(Host, Jid, Nick) end) of
                {atomic, ok} -> ok;
                Failed -> ?ERROR_MSG("velmo_registered_nicks: ~ts's nickname ~p stored but not in memory: ~p",
                                     [Jid, Nick, Failed])
            end,
            Done;
        Other ->
            Other
    end.

replace(Host, Jid, Nick) ->
    [mnesia:delete_object(R) || #velmo_registered_nick{host_nick = {H, _}} = R <- mnesia:index_read(?TABLE, Jid, jid),
                                H == Host],
    Nick == <<"">> orelse mnesia:write(#velmo_registered_nick{host_nick = {Host, Nick}, jid = Jid}),
    ok.

%% As mod_muc_sql writes the owner.
bare(JID) ->
    jid:encode(jid:tolower(jid:remove_resource(JID))).
