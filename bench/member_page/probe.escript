#!/usr/bin/env escript
%%! -noshell
%% How long the IM server takes to cut one page of a room's member list, at
%% a given room size, without the network: mod_velmo's member tables in a
%% throw-away Mnesia, filled the way the platform fills them (one
%% velmo_set_affiliation per member), half of the members in the room.
%%
%%   bench/member_page/probe.escript EBIN_DIR [MEMBERS]   (default 5000)
%%
%% EBIN_DIR holds mod_velmo.beam and velmo_members.beam (build/<dir>/
%% devstack/ejabberd/ebin, or compile them with erlc). Prints the median and
%% worst time of a page of 100 at the start, middle and end of the list, and
%% of the figures alone: the VM's CPU time per page (over 51 runs), and the
%% best, median and worst time taken (on a busy machine the CPU time and the
%% best are the page's own cost).
-include_lib("stdlib/include/ms_transform.hrl").

main([Ebin | Rest]) ->
    Members = case Rest of [N] -> list_to_integer(N); [] -> 5000 end,
    true = code:add_patha(Ebin),
    [code:add_pathsz(filelib:wildcard(D ++ "/ebin")) || D <- filelib:wildcard("/usr/lib/x86_64-linux-gnu/*")],
    {ok, _} = application:ensure_all_started(xmpp),
    Dir = filename:join("/tmp", "member_page_probe_" ++ os:getpid()),
    ok = application:set_env(mnesia, dir, Dir),
    ok = mnesia:create_schema([node()]),
    ok = application:set_env(mnesia, dump_log_write_threshold, 50000),
    ok = mnesia:start(),
    Tables = [{velmo_member, set, [key, since, mute_until]},
              {velmo_roster, ordered_set, [key, affiliation, mute_until]},
              {velmo_room, set, [key, muted_all]}],
    [{atomic, ok} = mnesia:create_table(T, [{disc_copies, [node()]}, {type, Type}, {attributes, A}])
     || {T, Type, A} <- Tables],
    ets:new(velmo_online, [named_table, public, set]),
    Service = <<"groups.velmo.localhost">>,
    RoomKey = {<<"stream">>, Service, <<>>},
    Jid = fun(I) -> jid:make(<<"fan-", (integer_to_binary(I))/binary>>, <<"velmo.localhost">>) end,
    {FillUs, _} = timer:tc(fun() ->
        velmo_members:remember_member(RoomKey, Jid(0), owner, 0),
        [velmo_members:remember_member(RoomKey, Jid(I), member, 0) || I <- lists:seq(1, Members - 1)]
    end),
    [velmo_members:join_room(<<"velmo.localhost">>, <<"stream">>, Service, Jid(I))
     || I <- lists:seq(0, Members - 1, 2)],
    Asker = velmo_members_room_key(Jid(1)),
    io:format("~b members (filled in ~.1f s, ~.1f ms per member)~n",
              [Members, FillUs / 1.0e6, FillUs / 1000 / Members]),
    Time = fun(Label, Offset, Limit) ->
                   statistics(runtime),
                   Runs = [element(1, timer:tc(velmo_members, members_page, [RoomKey, Asker, Offset, Limit, []]))
                           || _ <- lists:seq(1, 51)],
                   {_, CpuMs} = statistics(runtime),
                   {ok, Figures, Items} = velmo_members:members_page(RoomKey, Asker, Offset, Limit, []),
                   Sorted = lists:sort(Runs),
                   io:format("~-26s ~3b members  CPU ~5.2f ms  best ~5.2f ms  median ~6.2f ms  worst ~6.2f ms"
                             "  (total ~s, online ~s)~n",
                             [Label, length(Items), CpuMs / 51, hd(Sorted) / 1000, lists:nth(26, Sorted) / 1000,
                              lists:last(Sorted) / 1000,
                              proplists:get_value(<<"total">>, Figures), proplists:get_value(<<"online">>, Figures)])
           end,
    Time("page of 100 at the start", 0, 100),
    Time("page of 100 in the middle", Members div 2, 100),
    Time("page of 100 at the end", Members - 100, 100),
    Time("figures only", 0, 0),
    mnesia:stop(),
    os:cmd("rm -rf " ++ Dir),
    ok;
main(_) ->
    io:format("usage: probe.escript EBIN_DIR [MEMBERS]~n"),
    halt(2).

velmo_members_room_key(J) ->
    jid:remove_resource(jid:tolower(J)).
