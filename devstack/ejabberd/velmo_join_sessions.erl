%%% A room answers a join only once its own node knows the joiner's session.
%%%
%%% A member's session is written to the cluster's session table when the
%%% member binds its resource, on the node it connected to; the other nodes'
%%% copies get the record a moment later (ejabberd_sm writes it dirty, without
%%% waiting for them). A client that enters a room right after binding, and
%%% whose room runs on another node, can have its join reach the room before
%%% the record reaches the room's node: the room takes the member in and
%%% sends it its self-presence, which the room's node, knowing no such
%%% session, drops. The member then waits for an answer that never comes
%%% (about one join in a hundred from the other node in a 5 000 fill, once the
%%% room answered joins without a database query of its own in the way).
%%%
%%% So before a room takes in a newcomer it waits, a millisecond at a time
%%% and at most ?WAIT_MS, for the newcomer's session to be known on its node.
%%% A join from a session that is really gone is answered as before, after
%%% that wait.
%%%
%%% Started and stopped by mod_velmo.
-module(velmo_join_sessions).

-export([start/1, stop/1, filter_presence/3]).

-include("xmpp.hrl").
-include("mod_muc_room.hrl").

%% After the group rules (mod_velmo, 10): a join they refuse does not wait.
-define(HOOK_PRIORITY, 90).
-define(WAIT_MS, 100).

start(Host) ->
    ejabberd_hooks:add(muc_filter_presence, Host, ?MODULE, filter_presence, ?HOOK_PRIORITY).

stop(Host) ->
    ejabberd_hooks:delete(muc_filter_presence, Host, ?MODULE, filter_presence, ?HOOK_PRIORITY).

filter_presence(#presence{type = available, from = #jid{} = From} = Pkt, #state{users = Users}, _Nick) ->
    case maps:is_key(jid:tolower(From), Users) of
        true -> ok;
        false -> wait_for_session(From, ?WAIT_MS)
    end,
    Pkt;
filter_presence(Acc, _Room, _Nick) ->
    Acc.

wait_for_session(#jid{luser = U, lserver = S, lresource = R} = From, Left) ->
    case ejabberd_sm:get_session_pid(U, S, R) of
        none when Left > 0 ->
            timer:sleep(1),
            wait_for_session(From, Left - 1);
        _ ->
            ok
    end.
