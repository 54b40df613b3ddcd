%%% Keeps every member's connection process small.
%%%
%%% A connection process grows its heap during the TLS handshake, the login
%%% and the first archive page, and the runtime's generational collector
%%% then keeps what survived those bursts in the old heap until it fills,
%%% which an idle member never does: measured with 1 000 members, such a
%%% process held 92–110 KB while its live data was under 9 KB. In a live
%%% stream's room of thousands that is most of the server's memory per
%%% member.
%%%
%%% Every collection of a connection process is therefore a full one (its
%%% live data is a few kilobytes, so a full collection costs about what a
%%% young one does), which lets the heap shrink back after each burst.
-module(mod_velmo_lean_sessions).
-behaviour(gen_mod).

-export([start/2, stop/1, reload/3, depends/2, mod_options/1, mod_doc/0]).
-export([c2s_init/2]).

%% Runs in each new connection process before its stream starts.
start(_Host, _Opts) ->
    ejabberd_hooks:add(c2s_init, ?MODULE, c2s_init, 50).

stop(_Host) ->
    ejabberd_hooks:delete(c2s_init, ?MODULE, c2s_init, 50).

reload(_Host, _NewOpts, _OldOpts) -> ok.
depends(_Host, _Opts) -> [].
mod_options(_Host) -> [].
mod_doc() -> #{desc => ["Keeps connection processes' heaps small."]}.

c2s_init(Acc, _ListenerOpts) ->
    erlang:process_flag(fullsweep_after, 0),
    Acc.
