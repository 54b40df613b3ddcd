%%% The member list of group rooms, read a page at a time, and the number
%%% of members online, kept as they come and go.
%%%
%%% Room affiliations carry no join time, and a muted member has affiliation
%%% none, which hides it from the affiliation list. The platform service
%%% therefore sets affiliations through the admin command
%%% velmo_set_affiliation (mod_velmo), and this module keeps, per room and
%%% user, the time it first became a member and the end of its mute (0 none,
%%% -1 without end, else seconds since the epoch). A member given its
%%% affiliation some other way is recorded when it enters the room, from the
%%% room's own affiliation. Members and occupants of a room read the list with
%%%
%%%   <iq type="get" to="DOMAIN">
%%%     <query xmlns="urn:velmo:members:0" room="room@groups..."
%%%            offset="0" limit="100"/>
%%%   </iq>
%%%
%%% answered by one page of at most 100 members, in the list's order (owners,
%%% then administrators, then members; earlier joins first; then by user id):
%%%
%%%   <query xmlns="urn:velmo:members:0" room="..." owner="uid"
%%%          online="3" total="250" offset="0" next="100" muted_all="false">
%%%     <member user="uid" affiliation="member" since="1712345678"
%%%             mute_until="0" online="true"/>
%%%   </query>
%%%
%%% offset defaults to 0 and limit to 100 (at most 100; 0 answers the
%%% figures alone); next is a cursor for the following page, 0 after the
%%% last, asked for with after="next" in place of offset:
%%%
%%%     <query xmlns="urn:velmo:members:0" room="..." after="8123" limit="100"/>
%%%
%%% A cursor names the last member a page gave, so that members who join or
%%% leave while a reader pages move no one else in or out of its following
%%% pages (an offset shifts): everyone listed throughout is read exactly
%%% once. Cursors are kept a few minutes on the room's node; an unknown one
%%% is refused with <bad-request/> and the reader starts again. A query holding <member user="uid"/> children answers those
%%% members only (at most 100), in the list's order. `online` counts the
%%% distinct users in the room, `total` the members.
%%%
%%% The same figures (owner, online, total, muted_all) reach the room's
%%% occupants unasked in a headline when they change (see notice_loop).
%%%
%%% Anyone but members and occupants gets <forbidden/>; an unknown room
%%% <item-not-found/>; a failure inside the server <internal-server-error/>.
%%% A read writes nothing.
%%%
%%% Why it is kept this way: a live stream's room holds thousands of
%%% members. The list lives in an ordered table (velmo_roster, replicated
%%% on every node) sorted as it is answered, so a page is a walk of at most
%%% offset + limit keys, with no copy of the room's state and no call into
%%% the busy room process. The room's occupants are counted on the node
%%% that runs the room (the table velmo_online, written by the room's join
%%% and leave hooks, which also mark each session in the room); a query
%%% arriving on another node of the cluster is answered by the room's node,
%%% and so is velmo_lost_rooms asking whether a session is still inside.
-module(velmo_members).

-export([start/1, stop/1, process_members_iq/1, decode_iq_subel/1]).
-export([remember_member/4, note_entry/2, start_room/3, join_room/4, leave_room/4, members_page/5]).
-export([is_occupant/2, session_in_room/2, figures_changed/2, notice_loop/1]).

-include("xmpp.hrl").
-include("logger.hrl").
-include("mod_muc_room.hrl").

-define(NS_MEMBERS, <<"urn:velmo:members:0">>).
-define(PAGE_LIMIT, 100).
-define(ONLINE, velmo_online).
-define(ONLINE_OWNER, velmo_online_owner).
-define(REMOTE_TIMEOUT_MS, 5000).
-define(CURSORS, velmo_member_cursors).
-define(CURSOR_LIFE_MS, 180000).
%% A room's figures go out at most once in this long, and in a big room at
%% most every ?NOTICE_MS_PER_OCCUPANT times its occupants (5 s at 5 000):
%% a notice is one delivery to every occupant, which stays under a thousand
%% deliveries a second a room.
-define(NOTICE_MIN_MS, 2000).
-define(NOTICE_MS_PER_OCCUPANT, 1).
-define(NOTICE_TICK_MS, 500).
%% A room quiet this long is forgotten by the notice loop.
-define(NOTICE_FORGET_MS, 60000).

%% One member of a room: since and mute_until, looked up by user.
-record(velmo_member, {key :: {{binary(), binary(), binary()}, {binary(), binary(), binary()}},
                       since = 0 :: integer(),
                       mute_until = 0 :: integer()}).
%% The same member in list order: {Room, Rank, Since, User}, Rank 0 owner,
%% 1 administrator, 2 member (or muted).
-record(velmo_roster, {key :: {{binary(), binary(), binary()}, 0..2, integer(), {binary(), binary(), binary()}},
                       affiliation = member :: atom(),
                       mute_until = 0 :: integer()}).

%%%===================================================================
%%% Start and stop
%%%===================================================================
start(Host) ->
    ejabberd_mnesia:create(?MODULE, velmo_member,
                           [{disc_copies, [node()]},
                            {attributes, record_info(fields, velmo_member)}]),
    ejabberd_mnesia:create(?MODULE, velmo_roster,
                           [{disc_copies, [node()]}, {type, ordered_set},
                            {attributes, record_info(fields, velmo_roster)}]),
    ensure_online_table(),
    gen_iq_handler:add_iq_handler(ejabberd_local, Host, ?NS_MEMBERS, ?MODULE, process_members_iq),
    ejabberd_hooks:add(start_room, Host, ?MODULE, start_room, 50),
    ejabberd_hooks:add(join_room, Host, ?MODULE, join_room, 50),
    ejabberd_hooks:add(leave_room, Host, ?MODULE, leave_room, 50).

stop(Host) ->
    gen_iq_handler:remove_iq_handler(ejabberd_local, Host, ?NS_MEMBERS),
    ejabberd_hooks:delete(start_room, Host, ?MODULE, start_room, 50),
    ejabberd_hooks:delete(join_room, Host, ?MODULE, join_room, 50),
    ejabberd_hooks:delete(leave_room, Host, ?MODULE, leave_room, 50).

%% The occupant count outlives the process that starts the module.
ensure_online_table() ->
    case whereis(?ONLINE_OWNER) of
        undefined ->
            Self = self(),
            Pid = proc_lib:spawn(fun() -> own_online_table(Self) end),
            receive {Pid, ready} -> ok after 5000 -> error(online_table_timeout) end;
        _ ->
            ok
    end.

own_online_table(Starter) ->
    register(?ONLINE_OWNER, self()),
    ets:new(?ONLINE, [named_table, public, set, {write_concurrency, true}, {read_concurrency, true}]),
    ets:new(?CURSORS, [named_table, public, set, {write_concurrency, true}, {read_concurrency, true}]),
    Starter ! {self(), ready},
    erlang:send_after(?NOTICE_TICK_MS, self(), tick),
    ?MODULE:notice_loop(#{}).

%%%===================================================================
%%% The figures pushed to the room
%%%===================================================================
%% Members' windows show the online number. Rather than every window asking
%% every few seconds (a thousand queries a second in a room of 5 000), the
%% node that runs the room tells its occupants when the figures changed, at
%% most once per notice interval, in a headline from the room:
%%
%%   <message type="headline" from="room@groups...">
%%     <figures xmlns="urn:velmo:members:0" room="room@groups..." owner="uid"
%%              online="4950" total="5005" muted_all="false"/>
%%   </message>
%%
%% A headline is neither archived nor kept for the offline. The notice goes
%% out from this process, past the room process, which stays free for the
%% room's messages. Rooms: RoomKey => {Pending, LastSentMs or never}
%% (monotonic time, which may be negative).
notice_loop(Rooms) ->
    receive
        stop ->
            ok;
        {changed, RoomKey} ->
            ?MODULE:notice_loop(maps:update_with(RoomKey, fun({_, Last}) -> {true, Last} end, {true, never}, Rooms));
        tick ->
            erlang:send_after(?NOTICE_TICK_MS, self(), tick),
            Now = erlang:monotonic_time(millisecond),
            ets:select_delete(?CURSORS, [{{'_', '_', '_', '$1'}, [{'<', '$1', Now}], [true]}]),
            ?MODULE:notice_loop(send_due_notices(Now, Rooms));
        _ ->
            ?MODULE:notice_loop(Rooms)
    end.

%% The figures of the room changed (on any node): its node will tell the room.
figures_changed(RoomPid, RoomKey) ->
    {?ONLINE_OWNER, node(RoomPid)} ! {changed, RoomKey},
    ok.

send_due_notices(Now, Rooms) ->
    maps:fold(fun(RoomKey, {true, Last}, Acc) ->
                      case Last == never orelse Now - Last >= notice_interval_ms(online_count(RoomKey)) of
                          true ->
                              send_notice(RoomKey),
                              Acc#{RoomKey => {false, Now}};
                          false ->
                              Acc#{RoomKey => {true, Last}}
                      end;
                 (RoomKey, {false, Last}, Acc) when Now - Last < ?NOTICE_FORGET_MS ->
                      Acc#{RoomKey => {false, Last}};
                 (_RoomKey, _Quiet, Acc) ->
                      Acc
              end, #{}, Rooms).

notice_interval_ms(Online) ->
    max(?NOTICE_MIN_MS, Online * ?NOTICE_MS_PER_OCCUPANT).

%% The loop owns the online table: a failing notice must not take it down.
send_notice({Name, Service, _} = RoomKey) ->
    try
        RoomJid = jid:make(Name, Service),
        Figures = #xmlel{name = <<"figures">>,
                         attrs = [{<<"xmlns">>, ?NS_MEMBERS}, {<<"room">>, jid:encode(RoomJid)} | figures(RoomKey)]},
        Sessions = ets:select(?ONLINE, [{{{RoomKey, session, '$1'}, '_'}, [], ['$1']}]),
        [ejabberd_router:route(#message{type = headline, from = RoomJid, to = jid:make(LJid),
                                        id = p1_rand:get_string(), sub_els = [Figures]})
         || LJid <- Sessions],
        ok
    catch Class:Reason:Stack ->
            ?ERROR_MSG("velmo_members: figures of ~p not sent: ~p", [RoomKey, {Class, Reason, Stack}])
    end.

%%%===================================================================
%%% Who is in the room (hooks run by the room's process)
%%%===================================================================
%% {Room, session, Jid} marks each session in the room (its full JID),
%% {Room, User} counts the user's sessions, {Room} the users.
%%
%% A room that starts has nobody in it: whatever a room process of the same
%% name left behind on this node (one that crashed, so its leave hooks never
%% ran) is dropped.
start_room(_ServerHost, Room, Host) ->
    RoomKey = {Room, Host, <<>>},
    ets:match_delete(?ONLINE, {{RoomKey}, '_'}),
    ets:match_delete(?ONLINE, {{RoomKey, '_'}, '_'}),
    ets:match_delete(?ONLINE, {{RoomKey, session, '_'}, '_'}),
    ok.

join_room(_ServerHost, Room, Host, Jid) ->
    RoomKey = {Room, Host, <<>>},
    Session = {RoomKey, session, jid:tolower(Jid)},
    case ets:insert_new(?ONLINE, {Session, true}) of
        false ->
            ok;
        true ->
            Key = {RoomKey, room_key(Jid)},
            case ets:update_counter(?ONLINE, Key, 1, {Key, 0}) of
                1 ->
                    ets:update_counter(?ONLINE, {RoomKey}, 1, {{RoomKey}, 0}),
                    ?ONLINE_OWNER ! {changed, RoomKey};
                _ ->
                    ok
            end
    end,
    ok.

%% The room may report a session gone twice (a kick, then the removal):
%% only a session it counted is taken off.
leave_room(_ServerHost, Room, Host, Jid) ->
    RoomKey = {Room, Host, <<>>},
    Session = {RoomKey, session, jid:tolower(Jid)},
    case ets:take(?ONLINE, Session) of
        [] -> ok;
        [_] -> session_left(RoomKey, {RoomKey, room_key(Jid)})
    end,
    ok.

session_left(RoomKey, Key) ->
    case ets:update_counter(?ONLINE, Key, -1, {Key, 1}) of
        Sessions when Sessions > 0 ->
            ok;
        _ ->
            ets:delete(?ONLINE, Key),
            ?ONLINE_OWNER ! {changed, RoomKey},
            case ets:update_counter(?ONLINE, {RoomKey}, -1, {{RoomKey}, 1}) of
                Users when Users =< 0 -> ets:delete(?ONLINE, {RoomKey});
                _ -> ok
            end
    end.

%% Whether this session (a full JID) is in the room, asked on the node that
%% runs the room (RoomPid's): the room process itself is not disturbed.
is_occupant(RoomPid, {Name, Service, Jid}) ->
    Args = [{Name, Service, <<>>}, jid:tolower(Jid)],
    case catch erpc:call(node(RoomPid), ?MODULE, session_in_room, Args, ?REMOTE_TIMEOUT_MS) of
        true -> true;
        _ -> false
    end.

session_in_room(RoomKey, LJid) ->
    ets:member(?ONLINE, {RoomKey, session, LJid}).

online_count(RoomKey) ->
    case ets:lookup(?ONLINE, {RoomKey}) of
        [{_, N}] -> N;
        [] -> 0
    end.

is_online(RoomKey, UserKey) ->
    ets:member(?ONLINE, {RoomKey, UserKey}).

%%%===================================================================
%%% Keeping the list
%%%===================================================================
%% A member keeps its first join time through role changes and mutes; only
%% leaving the group (none without a mute, or outcast) forgets it.
remember_member(RoomKey, Jid, Affiliation, MuteUntil) ->
    UserKey = room_key(Jid),
    Key = {RoomKey, UserKey},
    Gone = Affiliation == outcast orelse (Affiliation == none andalso MuteUntil == 0),
    F = fun() ->
                Since = case mnesia:read(velmo_member, Key) of
                            [#velmo_member{since = S}] -> S;
                            [] -> erlang:system_time(second)
                        end,
                [mnesia:delete({velmo_roster, {RoomKey, Rank, Since, UserKey}}) || Rank <- [0, 1, 2]],
                case Gone of
                    true ->
                        mnesia:delete({velmo_member, Key});
                    false ->
                        mnesia:write(#velmo_member{key = Key, since = Since, mute_until = MuteUntil}),
                        mnesia:write(#velmo_roster{key = {RoomKey, rank(Affiliation), Since, UserKey},
                                                   affiliation = Affiliation, mute_until = MuteUntil})
                end
        end,
    mnesia:transaction(F).

%% Called by the room as a user enters: a member whose affiliation was given
%% without our command (or changed since) is put on the list as the room
%% knows it. Two local reads when nothing changed.
note_entry(#state{jid = RoomJid, affiliations = Affs}, From) ->
    RoomKey = room_key(RoomJid),
    UserKey = room_key(From),
    Affiliation = case maps:get(UserKey, Affs, none) of {A, _} -> A; A -> A end,
    Member = lists:member(Affiliation, [owner, admin, member]),
    case mnesia:dirty_read(velmo_member, {RoomKey, UserKey}) of
        [] when Member ->
            remember_member(RoomKey, From, Affiliation, 0);
        [] ->
            ok;
        [#velmo_member{since = S, mute_until = M}] ->
            %% A muted member is listed with affiliation none.
            Listed = case Member of true -> Affiliation; false -> none end,
            case mnesia:dirty_read(velmo_roster, {RoomKey, rank(Listed), S, UserKey}) of
                [#velmo_roster{affiliation = Listed}] -> ok;
                _ -> remember_member(RoomKey, From, Listed, M)
            end
    end.

rank(owner) -> 0;
rank(admin) -> 1;
rank(_) -> 2.

%%%===================================================================
%%% Reading the list
%%%===================================================================
%% The IQ handler would otherwise decode the query with the XMPP codec, which
%% knows no element of ours and refuses it.
decode_iq_subel(El) ->
    El.

process_members_iq(#iq{type = get, lang = Lang, sub_els = [_]} = IQ) ->
    %% A room that goes away meanwhile or a failing table is the server's
    %% trouble: the asker gets an error, the server keeps running.
    try members_answer(IQ)
    catch Class:Reason:Stack ->
            ?ERROR_MSG("velmo_members: member list failed: ~p", [{Class, Reason, Stack}]),
            xmpp:make_error(IQ, xmpp:err_internal_server_error(<<"The member list is not available">>,
                                                               Lang))
    end;
process_members_iq(#iq{lang = Lang} = IQ) ->
    xmpp:make_error(IQ, xmpp:err_bad_request(<<"Only get is understood">>, Lang)).

members_answer(#iq{from = From, lang = Lang, sub_els = [El]} = IQ) ->
    case {jid:decode(fxml:get_tag_attr_s(<<"room">>, El)), page_request(El)} of
        {#jid{luser = Name, lserver = Service} = RoomJid, {ok, Start, Limit, Wanted}} when Name /= <<>> ->
            case room_pid(Name, Service) of
                {ok, Pid} ->
                    Args = [room_key(RoomJid), room_key(From), Start, Limit, Wanted],
                    answer(IQ, RoomJid, on_room_node(Pid, Args));
                error ->
                    xmpp:make_error(IQ, xmpp:err_item_not_found(<<"No such group">>, Lang))
            end;
        {_, error} ->
            xmpp:make_error(IQ, xmpp:err_bad_request(<<"offset, after and limit must be numbers">>, Lang));
        _ ->
            xmpp:make_error(IQ, xmpp:err_bad_request(<<"The room attribute names no group">>, Lang))
    end.

%% Who is online is known where the room runs.
on_room_node(Pid, Args) when node(Pid) == node() ->
    apply(?MODULE, members_page, Args);
on_room_node(Pid, Args) ->
    erpc:call(node(Pid), ?MODULE, members_page, Args, ?REMOTE_TIMEOUT_MS).

page_request(El) ->
    Number = fun(Attr, Default) ->
                     case fxml:get_tag_attr_s(Attr, El) of
                         <<>> -> Default;
                         V -> binary_to_integer(V)
                     end
             end,
    try {Number(<<"offset">>, 0), Number(<<"after">>, 0), Number(<<"limit">>, ?PAGE_LIMIT)} of
        {Offset, After, Limit} when Offset >= 0, After >= 0, Limit >= 0 ->
            Wanted = [U || #xmlel{name = <<"member">>} = M <- El#xmlel.children,
                           U <- [fxml:get_tag_attr_s(<<"user">>, M)], U /= <<>>],
            Start = case After of 0 -> {offset, Offset}; _ -> {cursor, After} end,
            {ok, Start, min(Limit, ?PAGE_LIMIT), lists:sublist(lists:usort(Wanted), ?PAGE_LIMIT)};
        _ ->
            error
    catch error:badarg ->
            error
    end.

answer(IQ, _RoomJid, forbidden) ->
    xmpp:make_error(IQ, xmpp:err_forbidden(<<"Only members read the member list">>, IQ#iq.lang));
answer(IQ, _RoomJid, unknown_cursor) ->
    xmpp:make_error(IQ, xmpp:err_bad_request(<<"The page is no longer known: read the list from its start">>,
                                             IQ#iq.lang));
answer(IQ, RoomJid, {ok, Figures, Items}) ->
    xmpp:make_iq_result(IQ, #xmlel{name = <<"query">>,
                                   attrs = [{<<"xmlns">>, ?NS_MEMBERS}, {<<"room">>, jid:encode(RoomJid)}
                                            | Figures],
                                   children = Items}).

%% Runs on the room's node.
members_page(RoomKey, Requester, Start, Limit, Wanted) ->
    case is_listed(RoomKey, Requester) orelse is_online(RoomKey, Requester) of
        false ->
            forbidden;
        true ->
            Total = member_count(RoomKey),
            Page = case Wanted of
                       [] -> page(RoomKey, Start, Limit);
                       _ -> {named(RoomKey, element(2, Requester), Wanted), 0}
                   end,
            case Page of
                unknown_cursor ->
                    unknown_cursor;
                {Entries, Next} ->
                    Figures = figures(RoomKey, Total) ++ [start_attribute(Start),
                                                          {<<"next">>, integer_to_binary(Next)}],
                    {ok, Figures, [member_el(RoomKey, R) || R <- Entries]}
            end
    end.

figures(RoomKey) ->
    figures(RoomKey, member_count(RoomKey)).

figures(RoomKey, Total) ->
    [{<<"owner">>, owner(RoomKey)},
     {<<"online">>, integer_to_binary(online_count(RoomKey))},
     {<<"total">>, integer_to_binary(Total)},
     {<<"muted_all">>, atom_to_binary(mod_velmo:muted_all(RoomKey), utf8)}].

is_listed(RoomKey, UserKey) ->
    mnesia:dirty_read(velmo_member, {RoomKey, UserKey}) /= [].

%% Keys of the room sort after this one and before any other room's.
first_key(RoomKey) ->
    {RoomKey, -1, 0, <<>>}.

page(RoomKey, Start, Limit) ->
    Table = roster_access(),
    case start_key(RoomKey, Start) of
        error ->
            unknown_cursor;
        {From, Skip} ->
            Entries = walk(Table, RoomKey, Table(next, From), Skip, Limit, []),
            {Entries, cursor_after(Table, RoomKey, Entries)}
    end.

start_attribute({offset, Offset}) -> {<<"offset">>, integer_to_binary(Offset)};
start_attribute({cursor, Cursor}) -> {<<"after">>, integer_to_binary(Cursor)}.

%% The key a page walks on from (exclusive), and how many to skip past it.
start_key(RoomKey, {offset, Offset}) ->
    {first_key(RoomKey), Offset};
start_key(RoomKey, {cursor, Cursor}) ->
    case ets:lookup(?CURSORS, Cursor) of
        [{_, RoomKey, LastKey, _}] -> {LastKey, 0};
        _ -> error
    end.

%% A cursor naming the page's last member when more follow it, else 0. The
%% member may leave meanwhile: the walk goes on from where its key was.
cursor_after(_Table, _RoomKey, []) ->
    0;
cursor_after(Table, RoomKey, Entries) ->
    #velmo_roster{key = LastKey} = lists:last(Entries),
    case Table(next, LastKey) of
        {RoomKey, _, _, _} ->
            Cursor = case erlang:unique_integer([positive, monotonic]) band 16#3fffffff of
                         0 -> 1;
                         C -> C
                     end,
            ets:insert(?CURSORS, {Cursor, RoomKey, LastKey, erlang:monotonic_time(millisecond) + ?CURSOR_LIFE_MS}),
            Cursor;
        _ ->
            0
    end.

%% The table's local copy (every node of the cluster has one) is read
%% directly: a walk over thousands of keys costs a millisecond, not ten.
roster_access() ->
    case ets:info(velmo_roster, size) of
        undefined -> fun(next, K) -> mnesia:dirty_next(velmo_roster, K);
                        (read, K) -> mnesia:dirty_read(velmo_roster, K)
                     end;
        _ -> fun(next, K) -> ets:next(velmo_roster, K);
                (read, K) -> ets:lookup(velmo_roster, K)
             end
    end.

walk(_Table, _RoomKey, _Key, _Skip, 0, Acc) ->
    lists:reverse(Acc);
walk(Table, RoomKey, {RoomKey, _, _, _} = Key, 0, Left, Acc) ->
    walk(Table, RoomKey, Table(next, Key), 0, Left - 1, Table(read, Key) ++ Acc);
walk(Table, RoomKey, {RoomKey, _, _, _} = Key, Skip, Left, Acc) ->
    walk(Table, RoomKey, Table(next, Key), Skip - 1, Left, Acc);
walk(_Table, _RoomKey, _EndOfRoom, _Skip, _Left, Acc) ->
    lists:reverse(Acc).

%% Users of the asker's own domain, as the platform's users all are.
named(RoomKey, Domain, Users) ->
    lists:sort([R || U <- Users,
                     #jid{} = J <- [jid:make(U, Domain)],
                     UserKey <- [room_key(J)],
                     #velmo_member{since = S} <- mnesia:dirty_read(velmo_member, {RoomKey, UserKey}),
                     Rank <- [0, 1, 2],
                     R <- mnesia:dirty_read(velmo_roster, {RoomKey, Rank, S, UserKey})]).

member_count(RoomKey) ->
    Spec = [{#velmo_roster{key = {RoomKey, '_', '_', '_'}, _ = '_'}, [], [true]}],
    try ets:select_count(velmo_roster, Spec)
    catch error:badarg -> length(mnesia:dirty_select(velmo_roster, Spec))
    end.

owner(RoomKey) ->
    case mnesia:dirty_next(velmo_roster, first_key(RoomKey)) of
        {RoomKey, 0, _, {User, _, _}} -> User;
        _ -> <<>>
    end.

member_el(RoomKey, #velmo_roster{key = {_, _, Since, {User, _, _} = UserKey}, affiliation = Affiliation,
                                 mute_until = MuteUntil}) ->
    %% Only a member without affiliation is silent.
    Mute = case Affiliation of none -> MuteUntil; _ -> 0 end,
    #xmlel{name = <<"member">>,
           attrs = [{<<"user">>, User},
                    {<<"affiliation">>, atom_to_binary(Affiliation, utf8)},
                    {<<"since">>, integer_to_binary(Since)},
                    {<<"mute_until">>, integer_to_binary(Mute)},
                    {<<"online">>, atom_to_binary(is_online(RoomKey, UserKey), utf8)}]}.

%%%===================================================================
%%% Helpers
%%%===================================================================
%% Also wakes a stored room that is not running yet.
room_pid(Name, Service) ->
    case catch mod_muc_admin:get_room_pid(Name, Service) of
        Pid when is_pid(Pid) -> {ok, Pid};
        _ -> error
    end.

room_key(Jid) ->
    jid:remove_resource(jid:tolower(Jid)).
