%%% One member's standing messages in a group room, read from the room's
%%% archive, for the platform service's clean-up ("take back everything this
%%% member said in the last ten minutes").
%%%
%%% velmo_sender_messages (name, service, sender, since, limit) answers the
%%% archive ids (the MUC <stanza-id/>, decimal text, oldest first) of the
%%% groupchat messages that `sender` (a bare JID) sent to the room at or
%%% after `since` (microseconds since the epoch, the unit of archive ids),
%%% at most `limit` of them, leaving out
%%%   - take-backs themselves (a message holding a retraction element), and
%%%   - messages a take-back archived since `since` already names,
%%% so that asking twice names nothing twice once the first take-backs are
%%% archived. A room without such messages answers []. The platform service
%%% checks its rank rule before it asks and sends the take-backs itself.
%%%
%%% velmo_sender_history (name, service, sender, before, limit) answers the
%%% same member's standing messages older than the archive id `before` (0:
%%% from the newest), newest first, at most `limit`, each as
%%% {"id": archive id, "text": its <body>}: the member card's older
%%% messages, a page at a time.
%%%
%%% The archive is the SQL table of mod_mam, shared by every node of a
%%% cluster, so any node answers for any room. Every value reaches the
%%% database as a bound parameter (ejabberd's ?SQL queries), never as text
%%% spliced into a statement.
-module(mod_velmo_sender_archive).
-behaviour(gen_mod).

-export([start/2, stop/1, reload/3, depends/2, mod_options/1, mod_doc/0]).
-export([sender_messages/5, sender_history/5]).

-include("xmpp.hrl").
-include("logger.hrl").
-include("ejabberd_commands.hrl").
-include("ejabberd_sql_pt.hrl").

%% Both retraction namespaces share this text; rows without it hold no take-back.
%% Above every archive id (microseconds since the epoch).
-define(MAX_ID, 16#7fffffffffffffff).
-define(RETRACT_MARK, <<"%urn:xmpp:message-retract:%">>).

start(_Host, _Opts) ->
    ejabberd_commands:register_commands(?MODULE, commands()),
    ok.

stop(_Host) ->
    ejabberd_commands:unregister_commands(commands()),
    ok.

reload(_Host, _NewOpts, _OldOpts) ->
    ok.

depends(_Host, _Opts) ->
    [{mod_muc, hard}, {mod_mam, hard}].

mod_options(_Host) ->
    [].

mod_doc() ->
    #{desc => [<<"A member's standing room messages in a time window, for the platform's clean-up.">>]}.

commands() ->
    [#ejabberd_commands{name = velmo_sender_messages, tags = [muc_room],
                        desc = "Archive ids of one sender's standing room messages since a time",
                        module = ?MODULE, function = sender_messages,
                        args = [{name, binary}, {service, binary}, {sender, binary},
                                {since, integer}, {limit, integer}],
                        result = {ids, {list, {id, string}}}},
     #ejabberd_commands{name = velmo_sender_history, tags = [muc_room],
                        desc = "One sender's standing room messages before an archive id, newest first",
                        module = ?MODULE, function = sender_history,
                        args = [{name, binary}, {service, binary}, {sender, binary},
                                {before, integer}, {limit, integer}],
                        result = {messages, {list, {message, {tuple, [{id, string}, {text, string}]}}}}}].

sender_messages(Name, Service, Sender, Since, Limit) ->
    case {jid:make(Name, Service), jid:decode(Sender)} of
        {#jid{} = RoomJid, #jid{} = SenderJid} when Limit > 0 ->
            Room = jid:encode(jid:remove_resource(jid:tolower(RoomJid))),
            Peer = jid:encode(jid:remove_resource(jid:tolower(SenderJid))),
            Host = ejabberd_router:host_of_route(RoomJid#jid.lserver),
            case {sent_since(Host, Room, Peer, Since), taken_back_since(Host, Room, Since)} of
                {{ok, Sent}, {ok, Gone}} ->
                    Standing = [integer_to_list(Id) || {Id, Xml} <- Sent,
                                                       targets(Xml) == [],
                                                       not sets:is_element(integer_to_binary(Id), Gone)],
                    lists:sublist(Standing, Limit);
                Failure ->
                    ?WARNING_MSG("mod_velmo_sender_archive: archive of ~ts not readable: ~p", [Name, Failure]),
                    {error, db_failure, 2, <<"The room archive cannot be read">>}
            end;
        _ ->
            {error, invalid_argument, 1, <<"Bad room, sender or limit">>}
    end.

sender_history(Name, Service, Sender, Before, Limit) ->
    case {jid:make(Name, Service), jid:decode(Sender)} of
        {#jid{} = RoomJid, #jid{} = SenderJid} when Limit > 0, Limit =< 100, Before >= 0 ->
            Room = jid:encode(jid:remove_resource(jid:tolower(RoomJid))),
            Peer = jid:encode(jid:remove_resource(jid:tolower(SenderJid))),
            Host = ejabberd_router:host_of_route(RoomJid#jid.lserver),
            Below = case Before of 0 -> ?MAX_ID; _ -> Before end,
            %% Read a few more than asked: take-backs and what they took back
            %% are left out afterwards. A page may come out short; the caller
            %% goes on from the oldest id it got.
            Fetch = Limit * 2 + 10,
            case sent_before(Host, Room, Peer, Below, Fetch) of
                {ok, Sent} ->
                    Oldest = case Sent of [] -> Below; _ -> element(1, lists:last(Sent)) end,
                    case taken_back_since(Host, Room, Oldest) of
                        {ok, Gone} ->
                            Standing = [{integer_to_list(Id), body_of(Xml)} || {Id, Xml} <- Sent,
                                                                              targets(Xml) == [],
                                                                              not sets:is_element(integer_to_binary(Id), Gone)],
                            lists:sublist(Standing, Limit);
                        Failure ->
                            unreadable(Name, Failure)
                    end;
                Failure ->
                    unreadable(Name, Failure)
            end;
        _ ->
            {error, invalid_argument, 1, <<"Bad room, sender, id or limit">>}
    end.

unreadable(Name, Failure) ->
    ?WARNING_MSG("mod_velmo_sender_archive: archive of ~ts not readable: ~p", [Name, Failure]),
    {error, db_failure, 2, <<"The room archive cannot be read">>}.

sent_before(Host, Room, Peer, Below, Fetch) ->
    case ejabberd_sql:sql_query(
           Host,
           ?SQL("SELECT @(timestamp)d, @(xml)s FROM archive"
                " WHERE username=%(Room)s AND bare_peer=%(Peer)s AND kind='groupchat'"
                " AND timestamp<%(Below)d AND %(Host)H ORDER BY timestamp DESC LIMIT %(Fetch)d")) of
        {selected, Rows} -> {ok, Rows};
        Other -> {error, Other}
    end.

body_of(Xml) ->
    case fxml_stream:parse_element(Xml) of
        #xmlel{} = El -> binary_to_list(fxml:get_subtag_cdata(El, <<"body">>));
        _ -> ""
    end.

sent_since(Host, Room, Peer, Since) ->
    case ejabberd_sql:sql_query(
           Host,
           ?SQL("SELECT @(timestamp)d, @(xml)s FROM archive"
                " WHERE username=%(Room)s AND bare_peer=%(Peer)s AND kind='groupchat'"
                " AND timestamp>=%(Since)d AND %(Host)H ORDER BY timestamp")) of
        {selected, Rows} -> {ok, Rows};
        Other -> {error, Other}
    end.

%% The ids named by take-backs archived in the room since Since: a take-back
%% always comes after what it takes back.
taken_back_since(Host, Room, Since) ->
    Mark = ?RETRACT_MARK,
    case ejabberd_sql:sql_query(
           Host,
           ?SQL("SELECT @(xml)s FROM archive"
                " WHERE username=%(Room)s AND kind='groupchat' AND timestamp>=%(Since)d"
                " AND xml LIKE %(Mark)s AND %(Host)H")) of
        {selected, Rows} -> {ok, sets:from_list(lists:append([targets(Xml) || {Xml} <- Rows]))};
        Other -> {error, Other}
    end.

%% The message ids the retraction elements of an archived stanza name.
targets(Xml) ->
    case fxml_stream:parse_element(Xml) of
        #xmlel{children = Children} ->
            [Id || #xmlel{} = El <- Children, Id <- [mod_velmo:target_of(El)], Id /= none, Id /= <<>>];
        _ ->
            []
    end.
