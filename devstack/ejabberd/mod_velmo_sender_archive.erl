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
%%% The archive is the SQL table of mod_mam, shared by every node of a
%%% cluster, so any node answers for any room. Every value reaches the
%%% database as a bound parameter (ejabberd's ?SQL queries), never as text
%%% spliced into a statement.
-module(mod_velmo_sender_archive).
-behaviour(gen_mod).

-export([start/2, stop/1, reload/3, depends/2, mod_options/1, mod_doc/0]).
-export([sender_messages/5]).

-include("xmpp.hrl").
-include("logger.hrl").
-include("ejabberd_commands.hrl").
-include("ejabberd_sql_pt.hrl").

-define(NS_FASTEN, <<"urn:xmpp:fasten:0">>).
-define(NS_RETRACT_0, <<"urn:xmpp:message-retract:0">>).
-define(NS_RETRACT_1, <<"urn:xmpp:message-retract:1">>).
%% Both retraction namespaces share this text; rows without it hold no take-back.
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
                        result = {ids, {list, {id, string}}}}].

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
            [Id || #xmlel{} = El <- Children, Id <- [target_of(El)], Id /= none, Id /= <<>>];
        _ ->
            []
    end.

target_of(#xmlel{name = <<"apply-to">>, attrs = Attrs, children = Children}) ->
    Retracts = [C || #xmlel{name = <<"retract">>} = C <- Children,
                     fxml:get_tag_attr_s(<<"xmlns">>, C) == ?NS_RETRACT_0],
    case {fxml:get_attr_s(<<"xmlns">>, Attrs), Retracts} of
        {?NS_FASTEN, [_ | _]} -> fxml:get_attr_s(<<"id">>, Attrs);
        _ -> none
    end;
target_of(#xmlel{name = <<"retract">>, attrs = Attrs}) ->
    case fxml:get_attr_s(<<"xmlns">>, Attrs) of
        ?NS_RETRACT_1 -> fxml:get_attr_s(<<"id">>, Attrs);
        _ -> none
    end;
target_of(_) ->
    none.
