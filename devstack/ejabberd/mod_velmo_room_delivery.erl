%%% A room's groupchat messages handed straight to its occupants' connection
%%% processes.
%%%
%%% mod_muc's room sends a groupchat message to its occupants through
%%% ejabberd_router_multicast:route_multicast/5, which routes one copy per
%%% occupant through ejabberd_router:route/1: the global filter_packet hook,
%%% the IQ dispatcher, the route lookup for the member's domain, then
%%% ejabberd_sm:route/1 with its sm_receive_packet hook and the session
%%% lookup, and only then the send to the member's connection process. In a
%%% live stream's room every message does that thousands of times. Before it
%%% routes, route_multicast runs the multicast_route hook with the list of
%%% recipients; this module takes from that list the occupants it can reach
%%% itself and leaves the rest to the usual routing:
%%%
%%% - An occupant whose session runs on this node gets the message sent to
%%%   its connection process, exactly as ejabberd_sm would send it:
%%%   `{route, Message}` with `to` set to the occupant's full JID.
%%% - Occupants whose sessions run on another node of the cluster where this
%%%   module runs get the message in one copy per node: the relay there
%%%   (velmo_room_relay) sends it to each of them. The usual routing sends
%%%   one copy per occupant over the connection between the nodes.
%%% - Anyone else goes the usual way: a recipient with no session found (the
%%%   usual routing bounces or drops it as before), a session on a node
%%%   without the relay, a message that is no groupchat message, a wrapped
%%%   MucSub event, and every recipient of a message when a hook the usual
%%%   routing runs before the connection process could change it (a handler
%%%   of filter_packet, or of sm_receive_packet other than the archive's,
%%%   which only stamps a message that is not stamped yet; the room stamps
%%%   its messages once, so each delivery skips it).
%%%
%%% The connection process does what it did: the privacy check, the
%%% user_receive_packet hooks, the stream-management copy and the write
%%% all run there, on both paths. A member, the window and a standard
%%% client see the same bytes whichever path a message took, and each
%%% member's messages leave the room process in the order the room sends
%%% them (a relay keeps the order in which it receives them).
%%%
%%% Turned off with the option `direct: false` (the start script's
%%% VELMO_ROOM_DIRECT_DELIVERY=false) or by leaving the module out of the
%%% configuration; a reloaded configuration takes effect with the next
%%% message. Turning it off on a node while a room talks can let that node's
%%% members get a message still in the relay after the next one.
-module(mod_velmo_room_delivery).
-behaviour(gen_mod).

-export([start/2, stop/1, reload/3, depends/2, mod_opt_type/1, mod_options/1, mod_doc/0]).
-export([multicast_route/1]).

-include("xmpp.hrl").

-define(HOOK_PRIORITY, 50).

start(Host, Opts) ->
    ok = velmo_room_relay:ensure_started(),
    follow_option(gen_mod:get_opt(direct, Opts)),
    ejabberd_hooks:add(multicast_route, Host, ?MODULE, multicast_route, ?HOOK_PRIORITY).

stop(Host) ->
    ejabberd_hooks:delete(multicast_route, Host, ?MODULE, multicast_route, ?HOOK_PRIORITY),
    velmo_room_relay:stop_serving().

reload(_Host, NewOpts, _OldOpts) ->
    follow_option(gen_mod:get_opt(direct, NewOpts)).

depends(_Host, _Opts) -> [].

mod_opt_type(direct) -> econf:bool().

mod_options(_Host) -> [{direct, true}].

mod_doc() ->
    #{desc => ["Hands a room's groupchat messages straight to its occupants' "
               "connection processes instead of routing one copy per occupant."]}.

%% The relay on this node serves other nodes' rooms only while the option is on.
follow_option(true) -> velmo_room_relay:serve();
follow_option(false) -> velmo_room_relay:stop_serving().

%% The hook's value: {From, Domain, Recipients, Packet, Wrapped}; what it
%% returns, route_multicast routes the usual way.
multicast_route({From, Domain, Recipients, #message{type = groupchat} = Packet, false} = Acc) ->
    case direct(Domain) andalso handlers(filter_packet, global) == [] of
        true -> {From, Domain, deliver(xmpp:set_from(Packet, From), Recipients), Packet, false};
        false -> Acc
    end;
multicast_route(Acc) ->
    Acc.

direct(Domain) ->
    try gen_mod:get_module_opt(Domain, ?MODULE, direct)
    catch _:_ -> false
    end.

%% Sends to every recipient it can reach; returns those it could not, in
%% their order.
deliver(Packet, Recipients) ->
    Start = #{relays => velmo_room_relay:relays(), usual => [], remote => #{}, servers => #{}},
    #{usual := Usual, remote := Remote} =
        lists:foldl(fun(To, Acc) -> place(Packet, To, Acc) end, Start, Recipients),
    maps:foreach(fun(Relay, Targets) -> velmo_room_relay:relay(Relay, Packet, lists:reverse(Targets)) end,
                 Remote),
    lists:reverse(Usual).

place(Packet, #jid{lserver = Server} = To, #{servers := Servers} = Acc) ->
    case maps:find(Server, Servers) of
        {ok, true} -> place_reachable(Packet, To, Acc);
        {ok, false} -> usual(To, Acc);
        error -> place(Packet, To, Acc#{servers := Servers#{Server => nothing_could_change(Packet, Server)}})
    end.

place_reachable(Packet, To, #{relays := Relays, remote := Remote} = Acc) ->
    case session_pid(To) of
        none ->
            usual(To, Acc);
        Pid when node(Pid) == node() ->
            velmo_room_relay:hand_over(Pid, Packet, To),
            Acc;
        Pid ->
            case maps:find(node(Pid), Relays) of
                {ok, Relay} ->
                    Acc#{remote := maps:update_with(Relay, fun(T) -> [{Pid, To} | T] end, [{Pid, To}], Remote)};
                error ->
                    usual(To, Acc)
            end
    end.

usual(To, #{usual := Usual} = Acc) -> Acc#{usual := [To | Usual]}.

%% The recipient's server's sm_receive_packet hook, which ejabberd_sm:route
%% runs and the direct path skips: any handler there but the archive's stamp
%% (which leaves a message the room stamped as it is) sends the message to
%% that server's users the usual way.
nothing_could_change(Packet, Server) ->
    case handlers(sm_receive_packet, Server) of
        [] -> true;
        [{_, mod_mam, sm_receive_packet}] -> maps:is_key(stanza_id, xmpp:get_meta(Packet));
        _ -> false
    end.

handlers(Hook, Host) ->
    try ets:lookup(hooks, {Hook, Host}) of
        [{_, Handlers}] -> Handlers;
        [] -> []
    catch _:badarg -> []
    end.

%% The session ejabberd_sm would pick for this full JID (the newest of its
%% sessions with that resource); none when there is none or the lookup failed.
session_pid(#jid{luser = U, lserver = S, lresource = R}) when R /= <<>> ->
    try ejabberd_sm:get_session_pid(U, S, R)
    catch _:_ -> none
    end;
session_pid(_) ->
    none.
