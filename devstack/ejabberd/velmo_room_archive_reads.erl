%%% A group room's archive reads, answered beside the room's process.
%%%
%%% mod_mam answers a room's archive query (XEP-0313) inside the room's own
%%% process: the database read and the page of messages it sends hold up
%%% everything else the room does meanwhile, its messages to the occupants
%%% among them. After a node of the cluster dies, thousands of members come
%%% back at once and each reads what it missed: in a room of thousands the
%%% reads queued the room's messages for tens of seconds.
%%%
%%% So the room hands each read to a process of its own, which runs mod_mam's
%%% answer and sends it. It gets the room's state cut down to what mod_mam
%%% asks of it: the room's configuration and the asker's own entries (its
%%% role as an occupant, its affiliation), not the occupants of a room of
%%% thousands, which would be copied for every read.
%%%
%%% The reads of a node take their turn: at most four of them run at a time,
%%% the others wait in the order they came. Every read takes a connection of
%%% the node's SQL pool (five), which the archive's writes of live messages
%%% share, and the room writes each message (velmo_kept_messages) before it
%%% sends it on: with thousands of gap fills asked at once, a room's message
%%% waited for a connection behind them, and the room with it. A few reads at
%%% a time leave a connection of the pool to the writes; the readers' pages
%%% come a little later instead (with two at a time the fills of 2 500
%%% members coming back took twice as long as with four).
%%%
%%% Started and stopped by mod_velmo.
-module(velmo_room_archive_reads).

-export([start/1, stop/1, muc_process_iq/2]).
-export([turns_loop/2]).

-include("xmpp.hrl").
-include("mod_muc_room.hrl").

%% Before mod_mam's own handler (50), which would answer inside the room.
-define(HOOK_PRIORITY, 40).
%% Reads of one node running at once; the pool has five connections, one
%% of which is left to the archive's writes and everything else.
-define(READS_AT_ONCE, 4).
%% The process that hands out the turns, one a node.
-define(TURNS, velmo_archive_read_turns).

start(Host) ->
    ensure_turns(),
    ejabberd_hooks:add(muc_process_iq, Host, ?MODULE, muc_process_iq, ?HOOK_PRIORITY).

stop(Host) ->
    ejabberd_hooks:delete(muc_process_iq, Host, ?MODULE, muc_process_iq, ?HOOK_PRIORITY).

%% The queries mod_mam answers from the archive (the old draft's get aside).
muc_process_iq(#iq{type = set, from = From, sub_els = [#mam_query{xmlns = NS}]} = IQ, #state{} = Room)
  when NS /= ?NS_MAM_TMP ->
    Alone = for_asker(From, Room),
    proc_lib:spawn(fun() -> in_turn(fun() -> answer(IQ, Alone) end) end),
    {stop, ignore};
muc_process_iq(IQ, _Room) ->
    IQ.

%%%===================================================================
%%% Turns: at most ?READS_AT_ONCE reads of the node at a time, first come
%%% first served. A read's turn ends with its process, however it ends.
%%%===================================================================
ensure_turns() ->
    case whereis(?TURNS) of
        undefined ->
            Self = self(),
            {Pid, MRef} = spawn_monitor(fun() ->
                                                register(?TURNS, self()),
                                                Self ! {self(), turns_ready},
                                                ?MODULE:turns_loop(?READS_AT_ONCE, queue:new())
                                        end),
            receive
                {Pid, turns_ready} -> demonitor(MRef, [flush]), ok;
                %% Another start won the name: that one hands out the turns.
                {'DOWN', MRef, process, Pid, _} -> ok
            end;
        _ ->
            ok
    end.

in_turn(Read) ->
    case whereis(?TURNS) of
        undefined ->
            Read();
        Turns ->
            Ref = monitor(process, Turns),
            Turns ! {take, self(), Ref},
            receive
                {Ref, go} -> demonitor(Ref, [flush]), Read();
                %% Nobody hands out turns any longer: no read waits for one.
                {'DOWN', Ref, process, Turns, _} -> Read()
            end
    end.

turns_loop(Free, Waiting) ->
    receive
        {take, Pid, Ref} when Free > 0 ->
            give(Pid, Ref),
            ?MODULE:turns_loop(Free - 1, Waiting);
        {take, Pid, Ref} ->
            ?MODULE:turns_loop(Free, queue:in({Pid, Ref}, Waiting));
        {'DOWN', _, process, _, _} ->
            case queue:out(Waiting) of
                {{value, {Pid, Ref}}, Rest} -> give(Pid, Ref), ?MODULE:turns_loop(Free, Rest);
                {empty, _} -> ?MODULE:turns_loop(Free + 1, Waiting)
            end
    end.

%% A reader that died while it waited gives its turn back at once.
give(Pid, Ref) ->
    monitor(process, Pid),
    Pid ! {Ref, go}.

answer(IQ, Room) ->
    case mod_mam:muc_process_iq(IQ, Room) of
        #iq{type = Type} = Answer when Type == result; Type == error ->
            ejabberd_router:route(Answer);
        _ ->
            ok
    end.

%% The room's state as the asker sees it: its own occupant and role entries,
%% the affiliations that can name it (full, bare, its domain's), and nothing
%% of the other occupants.
for_asker(From, #state{users = Users, affiliations = Affiliations, roles = Roles} = Room) ->
    LJID = jid:tolower(From),
    Bare = jid:remove_resource(LJID),
    Domain = setelement(1, LJID, <<"">>),
    Names = [LJID, Bare, Domain, jid:remove_resource(Domain)],
    Room#state{users = maps:with([LJID], Users),
               affiliations = maps:with(Names, Affiliations),
               roles = maps:with(Names, Roles),
               muc_subscribers = #muc_subscribers{},
               robots = #{},
               nicks = #{},
               hats_users = #{},
               activity = treap:empty(),
               last_voice_request_time = treap:empty(),
               room_queue = undefined}.
