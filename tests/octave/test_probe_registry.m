% The registry, its dump and the VarDec names in Octave's MEX runtime, one
% operation per call: entries made in one call are found, replaced, claimed
% and released in later calls by other blocks; messages and dumps are read
% as the host and the command window see them and compared letter for letter.
function test_probe_registry ()
  p = @kestovar_probe;
  a = p ('block', 'a');
  b = p ('block', 'b');
  c = p ('block', 'c', 'model/sub system/c');

  % A model without a registry: nothing found, nothing removed, nothing printed.
  [found, err] = p ('find', 'a', 'vardec', 'x');
  probe_expect (found, uint64 (0), 'find without a registry');
  probe_expect (err, '', 'find without a registry: message');
  printed = evalc ("removed = p ('remove', 'a', 'vardec', 'x'); first = p ('first', 'a');");
  probe_expect ({removed, first, printed}, {0, uint64(0), ''}, 'remove and first without a registry');
  probe_expect (evalc ("p ('dump', 'b');"), dump_text ({}), 'dump without a registry');

  % Three blocks add in three calls; the same name may stand under two kinds.
  probe_expect (p ('add', 'a', 'vardec', 'x', 'a'), 2, 'first add');
  probe_expect (p ('add', 'b', 'data_ref', 'x', 'b'), 2, 'same name, other kind');
  probe_expect (p ('add', 'c', 'io_def', 'foo', 'c'), 2, 'third add');
  registry = p ('registry');
  probe_expect ([registry.count, registry.deleting], [3 0], 'count and deleting after three adds');

  % Many calls later every entry is still found, with the Data its add gave.
  for k = 1:25
    probe_expect ([p('find', 'c', 'vardec', 'x'), p('find', 'a', 'data_ref', 'x'), p('find', 'b', 'io_def', 'foo')], ...
                  [a, b, c], sprintf ('finds in call %d', k));
  end

  % A second add of a key replaces its Data and keeps its place.
  probe_expect (p ('add', 'b', 'vardec', 'x', 'c'), 1, 'add of a held key');
  probe_expect (p ('find', 'a', 'vardec', 'x'), c, 'replaced Data');
  entries = p ('entries', 'a');
  probe_expect ({entries.type; entries.name}, {'io_def', 'data_ref', 'vardec'; 'foo', 'x', 'x'}, 'entries newest first');
  probe_expect (p ('first', 'b'), entries(1).address, 'first is the head');
  probe_expect (p ('registry').count, 3, 'count after a replacement');

  % A name that differs only by letter case: refused by add and find alike.
  clash = sprintf ("\nReference to names: 'Foo' and 'foo',\nwhich differ only by upper/lower case.\nNames must match exactly, or be totally unique.");
  [added, err] = p ('add', 'b', 'io_def', 'Foo', 'b');
  probe_expect ({added, err}, {0, clash}, 'case clash in add');
  [found, err] = p ('find', 'a', 'io_def', 'Foo');
  probe_expect ({found, err}, {uint64(0), clash}, 'case clash in find');
  % The host clears errorStatus before each call: the next call starts clean.
  [found, err] = p ('find', 'a', 'io_def', 'foo');
  probe_expect ({found, err}, {c, ''}, 'find after a clash');

  % The dump, as the command window shows it.
  registry = p ('registry');
  expected = dump_text ({registry.address, 3, 0}, {'io_def', 'foo', c}, {'data_ref', 'x', b}, {'vardec', 'x', c});
  probe_expect (evalc ("p ('dump', 'a');"), expected, 'dump of three entries');

  % Removal ignores letter case and marks the root.
  probe_expect (p ('remove', 'c', 'data_ref', 'X'), 1, 'remove in another case');
  probe_expect (p ('remove', 'c', 'data_ref', 'x'), 0, 'remove of a removed entry');
  registry = p ('registry');
  probe_expect ([registry.count, registry.deleting], [2 1], 'count and deleting after a removal');
  expected = dump_text ({registry.address, 2, 1}, {'io_def', 'foo', c}, {'vardec', 'x', c});
  probe_expect (evalc ("p ('dump', 'b');"), expected, 'dump after a removal');

  % Claims: the first block holds the key, later claims name it.
  probe_expect (p ('claim', 'c', 'resource', 'can0', 'The CAN channel is taken.'), 0, 'first claim');
  probe_expect (p ('find', 'a', 'resource', 'can0'), c, 'claimed Data is the claiming block');
  [held, err] = p ('claim', 'a', 'resource', 'can0', 'The CAN channel is taken.');
  probe_expect ({held, err}, {1, sprintf("\nThe CAN channel is taken.\nAnother block was found at: \"model/sub system/c\"")}, ...
                'claim of a held key');
  [held, err] = p ('claim', 'b', 'resource', 'can0', []);
  probe_expect ({held, err}, {1, ''}, 'claim of a held key without a message');
  [held, err] = p ('claim', 'c', 'resource', 'can0', 'Again:');
  probe_expect ({held, err}, {1, sprintf("\nAgain:\nAnother block was found at: \"model/sub system/c\"")}, ...
                'claim of its own key');

  check_names (p);
  check_vardecs (p);
  check_message_cut (p);

  % Released in later calls, entry by entry; the last removal releases the root.
  probe_expect ([p('remove', 'a', 'io_def', 'FOO'), p('remove', 'b', 'resource', 'can0')], [1 1], 'removals');
  probe_expect (p ('registry').count, 1, 'one entry left');
  probe_expect (p ('remove', 'a', 'vardec', 'x'), 1, 'last removal');
  probe_expect (p ('registry').present, false, 'registry released with its last entry');
  probe_expect (evalc ("p ('dump', 'c');"), dump_text ({}), 'dump after the last removal');
  % A later add makes a fresh root.
  probe_expect (p ('add', 'b', 'vardec', 'y', 'b'), 2, 'add after the release');
  probe_expect (p ('registry').deleting, 0, 'fresh root');
  probe_expect (p ('remove', 'b', 'vardec', 'y'), 1, 'release again');

  check_foreign_user_data (p);
  probe_released ('registry');
  printf ('registry, dump, claims and VarDec names across calls: as expected\n');
end

% The dump's text: {} for no registry, else {root, count, deleting} and one
% {type, name, data} per entry.
function text = dump_text (root, varargin)
  text = "===> Start Debugging DataReferences\n";
  if (isempty (root))
    text = [text "No DataReferenceRoot exists\n"];
  else
    text = [text sprintf("Root UserData: %s    Count: %d      Deleting: %d\n", probe_hex (root{1}), root{2}, root{3})];
    for k = 1:numel (varargin)
      entry = varargin{k};
      text = [text sprintf("(%d)    Type: %s    Name: %s    Data: %s\n", k - 1, entry{1}, entry{2}, probe_hex (entry{3}))];
    end
  end
  text = [text "<=== End Debugging DataReferences\n"];
end

function check_names (p)
  message = "\nName must be a valid C identifier: '%s'\nIt must start with a letter or underscore, and can only contain letters, numbers, and underscores.";
  cases = {
    % name, result, message with report 1
    '_tmp', 0, ''
    'x', 0, ''
    'a_1', 0, ''
    'Zz9_', 0, ''
    '9lives', 1, sprintf(message, '9lives')
    'a-b', 1, sprintf(message, 'a-b')
    'a b', 1, sprintf(message, 'a b')
    '', 1, sprintf(message, '')
    [], 1, sprintf(message, '(null)')
  };
  for k = 1:rows (cases)
    [name, result, text] = cases{k, :};
    [r, err] = p ('check_identifier', 'a', name, 1);
    probe_expect ({r, err}, {result, text}, sprintf ('identifier case %d, reporting', k));
    [r, err] = p ('check_identifier', 'a', name, 0);
    probe_expect ({r, err}, {result, ''}, sprintf ('identifier case %d, silent', k));
  end
end

function check_vardecs (p)
  probe_expect (p ('add_vardec', 'a', 'Speed'), 0, 'VarDec claimed');
  [r, err] = p ('add_vardec', 'b', 'Speed');
  probe_expect ({r, err}, {1, sprintf("\nVarDec name not unique: Speed\nAnother block uses this name: \"model/a\"")}, ...
                'VarDec held by another block');
  [r, err] = p ('add_vardec', 'a', 'Speed');
  probe_expect ({r, err}, {1, sprintf("\nVarDec name not unique: Speed\nAnother block uses this name: \"model/a\"")}, ...
                'VarDec held by the same block');
  [r, err] = p ('add_vardec', 'b', 'SPEED');
  probe_expect ({r, err}, {1, sprintf("\nReference to names: 'SPEED' and 'Speed',\nwhich differ only by upper/lower case.\nNames must match exactly, or be totally unique.")}, ...
                'VarDec in another case');
  [r, err] = p ('add_vardec', 'b', '2fast');
  probe_expect (r, 1, 'VarDec not an identifier');
  probe_expect (p ('remove_vardec', 'c', 'SPEED'), 1, 'release in another case');
  probe_expect (p ('remove_vardec', 'c', 'Speed'), 0, 'released already');
  probe_expect (p ('add_vardec', 'b', 'Speed'), 0, 'claimed again by another block');
  probe_expect (p ('remove_vardec', 'b', 'Speed'), 1, 'released again');
  probe_expect (p ('remove_vardec', 'b', 'a-b'), 0, 'release of a malformed name');

  long = repmat ('v', 1, 255);
  probe_expect (p ('add_vardec', 'a', long), 0, 'VarDec of 255 characters');
  [r, err] = p ('add_vardec', 'a', [long 'v']);
  probe_expect ({r, err}, {1, sprintf("\nVarDec length is too long: %s\nThe maximum length is 255 characters", [long 'v'])}, ...
                'VarDec of 256 characters');
  probe_expect (p ('find', 'c', 'vardec', long), p ('address', 'a'), 'long VarDec held by its block');
  probe_expect (p ('remove_vardec', 'a', long), 1, 'long VarDec released');
end

% Formatted messages are cut to 2,047 characters in their buffer.
function check_message_cut (p)
  for n = [2046 2047 2048 5000]
    [length, err] = p ('message', repmat ('m', 1, n));
    probe_expect ([length, numel(err)], [1 1] * min (n, 2047), sprintf ('message of %d characters', n));
  end
end

% A root userData that holds something else: add refuses with both lines,
% find is silent, the dump names the wrong magic number.
function check_foreign_user_data (p)
  foreign = p ('foreign_user_data', 0xDEADBEEF);
  printed = evalc ("added = p ('add', 'a', 'vardec', 'y', 'a');");
  probe_expect (added, 0, 'add on a foreign userData');
  probe_expect (printed, sprintf(["Model root UserData field points to something that doesn't have the correct magic number\n" ...
                                  "UserData address: (%s)  Found MagicNumber: (deadbeef)  Correct MagicNumber: (1234beef)\n"], ...
                                 probe_hex (foreign)), 'add on a foreign userData: printed');
  printed = evalc ("[found, err] = p ('find', 'a', 'vardec', 'y');");
  probe_expect ({found, err, printed}, {uint64(0), '', ''}, 'find on a foreign userData');
  probe_expect (evalc ("p ('dump', 'a');"), sprintf(["===> Start Debugging DataReferences\n" ...
                "Magic Number is incorrect.  Found: 0xdeadbeef   Expected: 0x1234beef\n<=== End Debugging DataReferences\n"]), ...
                'dump on a foreign userData');
  p ('clear_user_data');
end
