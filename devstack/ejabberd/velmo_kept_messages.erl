%%% A room message the archive could not keep is refused to its sender.
%%%
%%% mod_mam archives a room message from its muc_filter_message hook
%%% (priority 50) through the store_mam_message hook, whose own handler
%%% writes the row and answers the message whatever the database said. While
%%% the database is down (restarted, unreachable) the room would therefore
%%% deliver a message to every occupant, and reflect it to its sender as
%%% sent, that the archive never holds: members who fill a gap, and the
%%% members' views held against the archive, never see it again.
%%%
%%% So this module writes room messages itself, before mod_mam's handler
%%% (which it then stops, so a message is written once), with the same
%%% backend call, and notes a failed write in the room process. A filter that
%%% runs after mod_mam's then refuses that message to its sender with an
%%% error (the client shows it failed and may send it again) and drops it,
%%% so no occupant receives it. One-to-one messages are left to mod_mam.
%%%
%%% A failed write is not always a write that did not happen: the database
%%% driver gives up on an answer after a few seconds, and when the database
%%% stalls, or this node was stopped (SIGSTOP) while the database went on,
%%% the row may be written all the same. Refusing such a message would leave
%%% a message in the archive that its sender was told failed and that no
%%% occupant received live (members who never left the room never read it).
%%% So after a failed SQL write the row is looked for over the same database
%%% connection, which answers in order: that answer comes after the write's
%%% own, and tells what the write did. Found, the message is kept and passed
%%% on; not found, or not to be told, it is refused as above.
%%%
%%% Started and stopped by mod_velmo.
-module(velmo_kept_messages).

-export([start/1, stop/1, store_room_message/7, refuse_unkept/3]).

-include("xmpp.hrl").
-include("logger.hrl").
-include("ejabberd_sql_pt.hrl").

%% Before mod_mam's store_mam_message handler (100).
-define(STORE_PRIORITY, 90).
%% After mod_mam's muc_filter_message handler (50), which writes the message.
-define(FILTER_PRIORITY, 60).
%% Room process dictionary: the archive id of the message whose write failed.
-define(NOT_KEPT, {?MODULE, not_kept}).
%% How often a failed write's row is looked for while the answers stay overdue.
-define(LOOKS_FOR_ROW, 4).

start(Host) ->
    ejabberd_hooks:add(store_mam_message, Host, ?MODULE, store_room_message, ?STORE_PRIORITY),
    ejabberd_hooks:add(muc_filter_message, Host, ?MODULE, refuse_unkept, ?FILTER_PRIORITY).

stop(Host) ->
    ejabberd_hooks:delete(store_mam_message, Host, ?MODULE, store_room_message, ?STORE_PRIORITY),
    ejabberd_hooks:delete(muc_filter_message, Host, ?MODULE, refuse_unkept, ?FILTER_PRIORITY).

%% The write mod_mam:store_mam_message/7 does, with its answer looked at.
%% Both hooks run in the room's process, one after the other, for the same
%% message: the dictionary carries the failure from the one to the other.
store_room_message(#message{meta = #{stanza_id := Id}} = Pkt, U, S, Peer, Nick, groupchat, Dir) ->
    LServer = ejabberd_router:host_of_route(S),
    Mod = gen_mod:db_mod(LServer, mod_mam),
    Write = fun() -> Mod:store(xmpp:encode(Pkt), LServer, {U, S}, groupchat, Peer, Nick, Dir, Id) end,
    case write(Mod, Write, LServer, jid:encode({U, S, <<>>}), Id) of
        ok ->
            {stop, Pkt};
        Err ->
            ?WARNING_MSG("Room message ~B to ~ts@~ts not archived, refused: ~p", [Id, U, S, Err]),
            put(?NOT_KEPT, Id),
            {stop, not_kept}
    end;
store_room_message(Acc, _U, _S, _Peer, _Nick, _Type, _Dir) ->
    Acc.

%% An SQL write runs on one connection of the pool (a bloc), together with
%% the look for its row should it fail.
write(mod_mam_sql, Write, LServer, Room, Id) ->
    case ejabberd_sql:sql_bloc(LServer, fun() -> kept(Write(), LServer, Room, Id, ?LOOKS_FOR_ROW) end) of
        {atomic, ok} -> ok;
        Err -> Err
    end;
write(_Mod, Write, _LServer, _Room, _Id) ->
    Write().

%% A failure ends the bloc as aborted, so that a connection that broke is
%% opened again as after any failed statement.
kept(ok, _LServer, _Room, _Id, _Tries) ->
    ok;
kept(Failure, _LServer, _Room, _Id, 0) ->
    {aborted, Failure};
kept(Failure, LServer, Room, Id, Tries) ->
    case ejabberd_sql:sql_query(
           LServer,
           ?SQL("SELECT @(count(*))d FROM archive"
                " WHERE username=%(Room)s AND timestamp=%(Id)d AND %(LServer)H")) of
        {selected, [{Rows}]} when Rows > 0 ->
            ?WARNING_MSG("Room message ~B to ~ts was archived after all (~p); kept", [Id, Room, Failure]),
            ok;
        {selected, _} ->
            {aborted, Failure};
        _Overdue ->
            kept(Failure, LServer, Room, Id, Tries - 1)
    end.

refuse_unkept(#message{meta = #{stanza_id := Id}} = Pkt, _Room, _FromNick) ->
    case erase(?NOT_KEPT) of
        Id ->
            ejabberd_router:route_error(
              Pkt, xmpp:err_internal_server_error(<<"The message could not be kept; send it again">>,
                                                 Pkt#message.lang)),
            {stop, drop};
        _ ->
            Pkt
    end;
refuse_unkept(Acc, _Room, _FromNick) ->
    Acc.
