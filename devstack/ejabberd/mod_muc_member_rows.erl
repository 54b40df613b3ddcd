%%% The group service's storage (mod_muc `db_type: member_rows`): the SQL
%%% storage of mod_muc_sql, except that a room's affiliations and stored
%%% roles are kept a row each (table muc_room_member) instead of inside the
%%% room's options.
%%%
%%% Why: the room stores itself after every affiliation change, handing the
%%% storage all its options, and mod_muc_sql writes them as one text, every
%%% affiliation and every member's stored role included. Adding the n-th
%%% member of a group wrote n affiliations and n roles, so filling a live
%%% stream's group of 5 000 was O(N²) (10.5 minutes on the cluster). Here a
%%% store writes only the rows that changed since this room last stored
%%% itself (one affiliation and one role for a member added), and the room's
%%% options only when something else in them changed. The room itself, its
%%% affiliations in memory and everything it sends are untouched: what a
%%% member or a standard client sees is mod_muc's.
%%%
%%% What was stored last is known to the room's own process (its process
%%% dictionary); any other caller, and the room's first store, compares with
%%% the rows themselves. Reading a room back puts the rows into its options;
%%% options written before this storage (affiliations inside) are read as
%%% they are, the rows winning, and move into rows at the room's first store.
%%%
%%% Registered nicknames, which a room checks on every join, are read from
%%% memory (velmo_registered_nicks), the database still written first.
-module(mod_muc_member_rows).

-behaviour(mod_muc).
-behaviour(mod_muc_room).

-export([init/2, store_room/5, store_changes/4, restore_room/3, forget_room/3,
         can_use_nick/4, get_rooms/2, get_nick/3, set_nick/4, import/3, export/1]).
-export([register_online_room/4, unregister_online_room/4, find_online_room/3,
         get_online_rooms/3, count_online_rooms/2, rsm_supported/0,
         register_online_user/4, unregister_online_user/4,
         count_online_rooms_by_user/3, get_online_rooms_by_user/3,
         get_subscribed_rooms/3, get_rooms_without_subscribers/2,
         get_hibernated_rooms_older_than/3,
         find_online_room_by_pid/2, remove_user/2]).
-export([set_affiliation/6, set_affiliations/4, get_affiliation/5,
         get_affiliations/3, search_affiliation/4]).

-include("logger.hrl").
-include("mod_muc.hrl").

-define(SQL, mod_muc_sql).
%% Options held as rows, and the kind each row names.
-define(ROW_KINDS, [{affiliations, <<"affiliation">>}, {roles, <<"role">>}]).

%%%===================================================================
%%% The rows
%%%===================================================================
init(Host, Opts) ->
    Create = <<"CREATE TABLE IF NOT EXISTS muc_room_member ("
               "host text NOT NULL, name text NOT NULL, kind text NOT NULL, "
               "jid text NOT NULL, value text NOT NULL, "
               "PRIMARY KEY (host, name, kind, jid))">>,
    case ejabberd_sql:sql_query(Host, [Create]) of
        {error, Reason} -> ?ERROR_MSG("mod_muc_member_rows: table muc_room_member not made: ~p", [Reason]);
        _ -> ok
    end,
    velmo_registered_nicks:init(Host),
    ?SQL:init(Host, Opts).

%% The room's options in the shape mod_muc_sql stores: the row-held ones
%% empty, in place.
store_room(LServer, Host, Name, Opts, ChangesHints) ->
    Rows = maps:from_list([{Opt, proplists:get_value(Opt, Opts, [])} || {Opt, _} <- ?ROW_KINDS]),
    Rest = lists:foldl(fun({Opt, _}, Acc) -> lists:keystore(Opt, 1, Acc, {Opt, []}) end, Opts, ?ROW_KINDS),
    {StoredRest, Stored} = stored(LServer, Host, Name),
    Changes = [{Kind, Change} || {Opt, Kind} <- ?ROW_KINDS,
                                 Change <- changes(maps:get(Opt, Stored), maps:get(Opt, Rows))],
    RestChanged = Rest /= StoredRest,
    F = fun() ->
                [write_row(Host, Name, Kind, Change) || {Kind, Change} <- Changes],
                RestChanged andalso ?SQL:store_room(LServer, Host, Name, Rest, ChangesHints)
        end,
    Result = ejabberd_sql:sql_transaction(LServer, F),
    case {Result, own_room(Host, Name)} of
        {{atomic, _}, true} ->
            put(cache_key(Host, Name), {Rest, maps:map(fun(Opt, Old) -> apply_changes(Old, Opt, Changes) end,
                                                       Stored)});
        _ ->
            erase(cache_key(Host, Name))
    end,
    Result.

%% What the room stored last: the options (undefined: unknown, written
%% again) and the row-held ones as maps.
stored(LServer, Host, Name) ->
    case own_room(Host, Name) andalso get(cache_key(Host, Name)) of
        {_, _} = Cached -> Cached;
        _ -> {undefined, read_rows(LServer, Host, Name)}
    end.

%% A room's process stores only its own room; any other process may store
%% any room, and keeps nothing.
own_room(_Host, _Name) ->
    get('$initial_call') == {mod_muc_room, init, 1}.

cache_key(Host, Name) ->
    {?MODULE, Host, Name}.

%% The entries to write ({put, Key, Value}) and to delete ({delete, Key}).
%% Old and New come as maps; one pass over New, and a pass over Old only
%% when something was taken out.
changes(Old, NewList) ->
    {Puts, Kept} = lists:foldl(fun({K, V}, {Ps, N}) ->
                                       case maps:find(K, Old) of
                                           {ok, V} -> {Ps, N + 1};
                                           {ok, _} -> {[{put, K, V} | Ps], N + 1};
                                           error -> {[{put, K, V} | Ps], N}
                                       end
                               end, {[], 0}, NewList),
    Deletes = case Kept == maps:size(Old) of
                  true ->
                      [];
                  false ->
                      New = maps:from_list(NewList),
                      [{delete, K} || K <- maps:keys(Old), not maps:is_key(K, New)]
              end,
    Puts ++ Deletes.

apply_changes(Map, Opt, Changes) ->
    Kind = proplists:get_value(Opt, ?ROW_KINDS),
    lists:foldl(fun({K, {put, Key, Value}}, M) when K == Kind -> maps:put(Key, Value, M);
                   ({K, {delete, Key}}, M) when K == Kind -> maps:remove(Key, M);
                   (_, M) -> M
                end, Map, Changes).

write_row(Host, Name, Kind, {put, LJid, Value}) ->
    [H, N, K, J, V] = [ejabberd_sql:to_string_literal_t(T)
                       || T <- [Host, Name, Kind, jid:encode(LJid), misc:term_to_expr(Value)]],
    ejabberd_sql:sql_query_t([<<"INSERT INTO muc_room_member (host, name, kind, jid, value) VALUES (">>,
                              lists:join(<<", ">>, [H, N, K, J, V]),
                              <<") ON CONFLICT (host, name, kind, jid) DO UPDATE SET value = excluded.value">>]);
write_row(Host, Name, Kind, {delete, LJid}) ->
    ejabberd_sql:sql_query_t([<<"DELETE FROM muc_room_member WHERE ">> | row_clause(Host, Name, Kind, LJid)]).

row_clause(Host, Name, Kind, LJid) ->
    [H, N, K, J] = [ejabberd_sql:to_string_literal_t(T) || T <- [Host, Name, Kind, jid:encode(LJid)]],
    [<<"host = ">>, H, <<" AND name = ">>, N, <<" AND kind = ">>, K, <<" AND jid = ">>, J].

%% #{affiliations => #{LJid => Value}, roles => ...} of one room, or of
%% every room of the service as #{Name => that}.
read_rows(LServer, Host, Name) ->
    maps:get(Name, read_rows(LServer, Host, [<<" AND name = ">>, literal(LServer, Name)], by_room), empty_rows()).

read_rows(LServer, Host, NameClause, by_room) ->
    Query = [<<"SELECT name, kind, jid, value FROM muc_room_member WHERE host = ">>, literal(LServer, Host)
             | NameClause],
    case ejabberd_sql:sql_query(LServer, Query) of
        {selected, _, Rows} ->
            lists:foldl(fun([Name, Kind, Jid, Value], Acc) ->
                                Opt = element(1, lists:keyfind(Kind, 2, ?ROW_KINDS)),
                                Entry = {jid:tolower(jid:decode(Jid)), ejabberd_sql:decode_term(Value)},
                                maps:update_with(Name, fun(R) -> add_entry(Opt, Entry, R) end,
                                                 add_entry(Opt, Entry, empty_rows()), Acc)
                        end, #{}, Rows);
        Other ->
            erlang:error({muc_room_member_unreadable, Other})
    end.

empty_rows() ->
    maps:from_list([{Opt, #{}} || {Opt, _} <- ?ROW_KINDS]).

add_entry(Opt, {Key, Value}, Rows) ->
    maps:update_with(Opt, fun(M) -> maps:put(Key, Value, M) end, Rows).

literal(LServer, Text) ->
    ejabberd_sql:to_string_literal(ejabberd_option:sql_type(LServer), Text).

%% Rows over what the options hold (options stored before this storage).
with_rows(Opts, Rows) ->
    lists:foldl(fun({Opt, _}, Acc) ->
                        InOpts = maps:from_list(proplists:get_value(Opt, Acc, [])),
                        Merged = maps:merge(InOpts, maps:get(Opt, Rows)),
                        lists:keystore(Opt, 1, Acc, {Opt, maps:to_list(Merged)})
                end, Opts, ?ROW_KINDS).

restore_room(LServer, Host, Name) ->
    case ?SQL:restore_room(LServer, Host, Name) of
        error ->
            error;
        Opts ->
            try with_rows(Opts, read_rows(LServer, Host, Name))
            catch error:{muc_room_member_unreadable, Reason} ->
                    ?ERROR_MSG("mod_muc_member_rows: members of ~ts@~ts not read: ~p", [Name, Host, Reason]),
                    error
            end
    end.

get_rooms(LServer, Host) ->
    Rooms = ?SQL:get_rooms(LServer, Host),
    try read_rows(LServer, Host, [], by_room) of
        ByRoom ->
            [R#muc_room{opts = with_rows(Opts, maps:get(Name, ByRoom, empty_rows()))}
             || #muc_room{name_host = {Name, _}, opts = Opts} = R <- Rooms]
    catch error:{muc_room_member_unreadable, Reason} ->
            ?ERROR_MSG("mod_muc_member_rows: members of ~ts not read: ~p", [Host, Reason]),
            []
    end.

forget_room(LServer, Host, Name) ->
    erase(cache_key(Host, Name)),
    F = fun() ->
                ejabberd_sql:sql_query_t([<<"DELETE FROM muc_room_member WHERE host = ">>,
                                          ejabberd_sql:to_string_literal_t(Host), <<" AND name = ">>,
                                          ejabberd_sql:to_string_literal_t(Name)]),
                ?SQL:forget_room(LServer, Host, Name)
        end,
    ejabberd_sql:sql_transaction(LServer, F).

%% Registered nicknames: the database, read from memory on every node.
can_use_nick(LServer, Host, Jid, Nick) -> velmo_registered_nicks:can_use_nick(LServer, Host, Jid, Nick).
get_nick(LServer, Host, From) -> velmo_registered_nicks:get_nick(LServer, Host, From).
set_nick(LServer, Host, From, Nick) -> velmo_registered_nicks:set_nick(LServer, Host, From, Nick).

%%%===================================================================
%%% Everything else as mod_muc_sql does it
%%%===================================================================
store_changes(LServer, Host, Name, Changes) -> ?SQL:store_changes(LServer, Host, Name, Changes).
import(LServer, Table, Fields) -> ?SQL:import(LServer, Table, Fields).
export(Server) -> ?SQL:export(Server).
register_online_room(S, R, H, P) -> ?SQL:register_online_room(S, R, H, P).
unregister_online_room(S, R, H, P) -> ?SQL:unregister_online_room(S, R, H, P).
find_online_room(S, R, H) -> ?SQL:find_online_room(S, R, H).
get_online_rooms(S, H, RSM) -> ?SQL:get_online_rooms(S, H, RSM).
count_online_rooms(S, H) -> ?SQL:count_online_rooms(S, H).
rsm_supported() -> ?SQL:rsm_supported().
register_online_user(S, U, R, H) -> ?SQL:register_online_user(S, U, R, H).
unregister_online_user(S, U, R, H) -> ?SQL:unregister_online_user(S, U, R, H).
count_online_rooms_by_user(S, U, H) -> ?SQL:count_online_rooms_by_user(S, U, H).
get_online_rooms_by_user(S, U, H) -> ?SQL:get_online_rooms_by_user(S, U, H).
get_subscribed_rooms(S, H, Jid) -> ?SQL:get_subscribed_rooms(S, H, Jid).
get_rooms_without_subscribers(S, H) -> ?SQL:get_rooms_without_subscribers(S, H).
get_hibernated_rooms_older_than(S, H, T) -> ?SQL:get_hibernated_rooms_older_than(S, H, T).
find_online_room_by_pid(S, P) -> ?SQL:find_online_room_by_pid(S, P).
remove_user(U, S) -> ?SQL:remove_user(U, S).
%% The room keeps its affiliations in its own state, as with mod_muc_sql.
set_affiliation(SH, R, H, J, A, Reason) -> ?SQL:set_affiliation(SH, R, H, J, A, Reason).
set_affiliations(SH, R, H, As) -> ?SQL:set_affiliations(SH, R, H, As).
get_affiliation(SH, R, H, U, S) -> ?SQL:get_affiliation(SH, R, H, U, S).
get_affiliations(SH, R, H) -> ?SQL:get_affiliations(SH, R, H).
search_affiliation(SH, R, H, A) -> ?SQL:search_affiliation(SH, R, H, A).
