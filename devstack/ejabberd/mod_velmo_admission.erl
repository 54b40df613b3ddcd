%%% Admission control: a node taking a storm of reconnects (its neighbour
%%% died and every member it carried comes over at once) stays responsive
%%% for the members already on it.
%%%
%%% 1. Logins in progress. A connection holds a slot from its first stream
%%%    header until its session is open (or it ends); past
%%%    `max_logins_in_progress` slots on this node a new connection is
%%%    turned away at once, before its TLS handshake, with a stream error
%%%    naming when to come back:
%%%
%%%      <stream:error>
%%%        <resource-constraint xmlns="urn:ietf:params:xml:ns:xmpp-streams"/>
%%%        <text xmlns="urn:ietf:params:xml:ns:xmpp-streams">too many logins
%%%          in progress, retry in 3 s</text>
%%%      </stream:error>
%%%
%%%    Our IM library waits that long, plus a random part, before it tries
%%%    again; a standard client sees an ordinary stream error. Slots are kept
%%%    per connection process, so one that dies without a word (killed) is
%%%    swept once the node is full: its process is gone, or it held the slot
%%%    longer than `login_slot_seconds`. 0 slots turns the cap off.
%%%
%%% 2. Archive reads. A member may ask a room's archive (XEP-0313) at most
%%%    `archive_queries` times within `archive_window` seconds; one more is
%%%    answered with <resource-constraint/> (type wait) and a text naming the
%%%    wait. A page asks for at most `archive_page` messages: a larger <max/>
%%%    is lowered to it, and the answer's <fin/> tells the client to page on.
%%%    0 queries turns the rate off.
%%%
%%% Counts are per node (ETS), never shared across the cluster: each node
%%% protects itself.
-module(mod_velmo_admission).
-behaviour(gen_mod).

-export([start/2, stop/1, reload/3, depends/2, mod_opt_type/1, mod_options/1, mod_doc/0]).
-export([c2s_stream_started/2, c2s_session_opened/1, c2s_terminated/2, user_send_packet/1]).

-include("xmpp.hrl").
-include("logger.hrl").

-define(SLOTS, velmo_admission_slots).
-define(READS, velmo_admission_reads).

%%%===================================================================
%%% gen_mod
%%%===================================================================
start(Host, _Opts) ->
    %% The tables outlive a reload of the module, not the node.
    [catch ets:new(T, [named_table, public, {write_concurrency, true},
                       {heir, erlang:group_leader(), none}]) || T <- [?SLOTS, ?READS]],
    %% Early: a refused connection should cost the other modules nothing.
    ejabberd_hooks:add(c2s_stream_started, Host, ?MODULE, c2s_stream_started, 10),
    ejabberd_hooks:add(c2s_session_opened, Host, ?MODULE, c2s_session_opened, 50),
    ejabberd_hooks:add(c2s_terminated, Host, ?MODULE, c2s_terminated, 50),
    ejabberd_hooks:add(user_send_packet, Host, ?MODULE, user_send_packet, 10),
    ok.

stop(Host) ->
    ejabberd_hooks:delete(c2s_stream_started, Host, ?MODULE, c2s_stream_started, 10),
    ejabberd_hooks:delete(c2s_session_opened, Host, ?MODULE, c2s_session_opened, 50),
    ejabberd_hooks:delete(c2s_terminated, Host, ?MODULE, c2s_terminated, 50),
    ejabberd_hooks:delete(user_send_packet, Host, ?MODULE, user_send_packet, 10),
    ok.

reload(_Host, _NewOpts, _OldOpts) -> ok.

depends(_Host, _Opts) -> [].

mod_opt_type(max_logins_in_progress) -> econf:non_neg_int();
mod_opt_type(retry_seconds) -> econf:pos_int();
mod_opt_type(login_slot_seconds) -> econf:pos_int();
mod_opt_type(archive_queries) -> econf:non_neg_int();
mod_opt_type(archive_window) -> econf:pos_int();
mod_opt_type(archive_page) -> econf:pos_int().

mod_options(_Host) ->
    [{max_logins_in_progress, 100}, {retry_seconds, 3}, {login_slot_seconds, 60},
     {archive_queries, 30}, {archive_window, 10}, {archive_page, 100}].

mod_doc() ->
    #{desc => [<<"Caps logins in progress and archive reads per user.">>]}.

%%%===================================================================
%%% Logins in progress
%%%===================================================================
c2s_stream_started(#{velmo_admission := _} = State, _StreamStart) ->
    State; % the stream restarts after TLS and after SASL: admitted already
c2s_stream_started(#{lserver := LServer, lang := Lang} = State, _StreamStart) ->
    Cap = opt(LServer, max_logins_in_progress),
    case Cap == 0 orelse take_slot(LServer, Cap) of
        true ->
            State#{velmo_admission => held};
        false ->
            Retry = opt(LServer, retry_seconds),
            Text = iolist_to_binary(io_lib:format("too many logins in progress, retry in ~B s", [Retry])),
            {stop, ejabberd_c2s:send(State, xmpp:serr_resource_constraint(Text, Lang))}
    end;
c2s_stream_started(State, _StreamStart) ->
    State.

c2s_session_opened(#{velmo_admission := held} = State) ->
    ets:delete(?SLOTS, self()),
    State#{velmo_admission => done};
c2s_session_opened(State) ->
    State.

c2s_terminated(#{velmo_admission := held} = State, _Reason) ->
    ets:delete(?SLOTS, self()),
    State;
c2s_terminated(State, _Reason) ->
    State.

take_slot(LServer, Cap) ->
    Free = ets:info(?SLOTS, size) < Cap
        orelse sweep(LServer) < Cap,
    Free andalso ets:insert(?SLOTS, {self(), now_ms()}).

%% Slots of connections that died without their hooks running.
sweep(LServer) ->
    Oldest = now_ms() - opt(LServer, login_slot_seconds) * 1000,
    ets:foldl(fun({Pid, Since}, ok) ->
                      case Since < Oldest orelse not is_process_alive(Pid) of
                          true -> ets:delete(?SLOTS, Pid);
                          false -> ok
                      end,
                      ok
              end, ok, ?SLOTS),
    ets:info(?SLOTS, size).

%%%===================================================================
%%% Archive reads
%%%===================================================================
user_send_packet({#iq{type = set, from = From, lang = Lang} = IQ, State} = Acc) ->
    case xmpp:get_subtag(IQ, #mam_query{xmlns = ?NS_MAM_2}) of
        #mam_query{} = Query ->
            LServer = From#jid.lserver,
            case read_allowed(LServer, jid:remove_resource(jid:tolower(From))) of
                true ->
                    {xmpp:set_els(IQ, [cap_page(LServer, Query)]), State};
                {wait, Seconds} ->
                    Text = iolist_to_binary(io_lib:format("too many archive reads, retry in ~B s", [Seconds])),
                    ejabberd_router:route_error(IQ, xmpp:err_resource_constraint(Text, Lang)),
                    {stop, {drop, State}}
            end;
        _ ->
            Acc
    end;
user_send_packet(Acc) ->
    Acc.

cap_page(LServer, #mam_query{rsm = #rsm_set{max = Max} = Rsm} = Query) ->
    Page = opt(LServer, archive_page),
    case Max of
        N when is_integer(N), N =< Page -> Query;
        _ -> Query#mam_query{rsm = Rsm#rsm_set{max = Page}}
    end;
cap_page(LServer, #mam_query{} = Query) ->
    Query#mam_query{rsm = #rsm_set{max = opt(LServer, archive_page)}}.

%% A window per member: the first read opens it, `archive_queries` reads
%% fill it, and it closes `archive_window` seconds after it opened.
read_allowed(LServer, Who) ->
    case opt(LServer, archive_queries) of
        0 -> true;
        Cap ->
            Window = opt(LServer, archive_window) * 1000,
            Now = now_ms(),
            case ets:lookup(?READS, Who) of
                [{_, Opened, Count}] when Now - Opened < Window, Count >= Cap ->
                    {wait, max(1, (Opened + Window - Now + 999) div 1000)};
                [{_, Opened, _}] when Now - Opened < Window ->
                    ets:update_counter(?READS, Who, {3, 1}),
                    true;
                _ ->
                    ets:insert(?READS, {Who, Now, 1}),
                    true
            end
    end.

%%%===================================================================
%%% Helpers
%%%===================================================================
opt(LServer, Name) ->
    gen_mod:get_module_opt(LServer, ?MODULE, Name).

now_ms() ->
    erlang:monotonic_time(millisecond).
