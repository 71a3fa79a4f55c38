% The four Octave builds called from the prompt: the sizes vector with one,
% zero and two dialog parameters (and the size method's error as a warning
% with the entry's identifier, which warning('off', ID) silences), sparse
% arguments (record-pointer vector,
% FLAG, dialog parameter), and each argument error of the entry reaching the
% prompt with its exact text. Fails with error() on the first
% mismatch; prints one line per plug-in when it passes.
function test_size_query ()
  names = {'kestovar_sfun_ccp_sec_req_cal', 'kestovar_sfun_ccp_sec_req_daq', ...
           'kestovar_sfun_ccp_sec_rep_cal', 'kestovar_sfun_ccp_sec_rep_daq'};
  for k = 1:numel (names)
    name = names{k};
    plugin = str2func (name);
    request = ! isempty (strfind (name, '_req_'));
    label = sprintf ('MEX level2 S-function "%s"', name);

    % One dialog parameter: the full declaration (entries are 1-based here).
    v = plugin ([], [], [], 0, 1);
    expect_equal (size (v), [38 1], [name ' size of the vector']);
    expect_equal (v(8), 1, [name ' numParams']);
    expect_equal (v(7), 1, [name ' numSampleTimes']);
    expect_equal (v(20), 5200229, [name ' version']);
    expect_equal (v(24), double (0x22201120) + 8192, [name ' options with bit 0x2000']);
    expect_equal (v(4), 2 * ! request, [name ' input ports']);
    expect_equal (v(3), double (request), [name ' output ports']);

    % Zero or two parameters: only numParams is declared, and the size
    % method's error reaches the prompt as a warning with the vector, under
    % the entry's identifier (Octave puts the function's name before the
    % text of an identified warning).
    identifier = 'kestovar:sizeQueryError';
    for args = {{}, {1, 2}}
      lastwarn ('');
      v = plugin ([], [], [], 0, args{1}{:});
      expected = zeros (38, 1);
      expected([8 20 24]) = [1 5200229 8192];
      expect_equal (v, expected, sprintf ('%s with %d parameters', name, numel (args{1})));
      [text, id] = lastwarn ();
      expect_equal (text, sprintf ('%s: Incorrect parameter count\n', name), ...
                    sprintf ('%s warning with %d parameters', name, numel (args{1})));
      expect_equal (id, identifier, sprintf ('%s warning identifier with %d parameters', name, numel (args{1})));
    end
    % With the one parameter nothing is warned.
    lastwarn ('');
    plugin ([], [], [], 0, 1);
    expect_equal (lastwarn (), '', [name ' no warning with one parameter']);

    % The user silences the entry's warning by its identifier: nothing is
    % printed and nothing is recorded as the last warning, and the sizes
    % come back the same. Other warnings are not silenced with it.
    shown = evalc ('plugin ([], [], [], 0);');
    if (isempty (strfind (shown, 'Incorrect parameter count')))
      error ('%s: the warning was not shown before it was silenced: [%s]', name, shown);
    end
    saved = warning ('query', identifier);
    warning ('off', identifier);
    unwind_protect
      lastwarn ('');
      shown = evalc ('v = plugin ([], [], [], 0);');
      expect_equal (shown, '', [name ' output of the silenced warning']);
      expect_equal (lastwarn (), '', [name ' last warning once silenced']);
      expect_equal (v, expected, [name ' sizes with the warning silenced']);
      shown = evalc ('warning (''kestovar:otherWarning'', ''another warning'');');
      if (isempty (strfind (shown, 'another warning')))
        error ('%s: silencing the entry''s warning silenced another one: [%s]', name, shown);
      end
    unwind_protect_cleanup
      warning (saved.state, identifier);
    end_unwind_protect

    % A -0 FLAG and FLAGs of integer classes are accepted.
    v = plugin ([], [], [], -0, 1);
    expect_equal (v(8), 1, [name ' FLAG -0']);
    v = plugin ([], [], [], int8 (0), 1);
    expect_equal (v(8), 1, [name ' FLAG int8(0)']);

    % Sparse arguments. A sparse second argument is never the host's
    % record-pointer vector, whatever it holds: the call is a prompt call.
    expected = zeros (38, 1);
    expected([8 20 24]) = [1 5200229 8192];
    seconds = {sparse([0; 5200229]), sparse([12345; 5200229]), sparse([4096 0; 5200229 1]), sparse(2, 1), ...
               sparse(logical([1; 1]))};
    for s = 1:numel (seconds)
      v = plugin ([], seconds{s}, [], 0);
      expect_equal (v, expected, sprintf ('%s with sparse second argument %d', name, s));
    end
    % A sparse FLAG is its one element; a sparse dialog parameter is a parameter.
    v = plugin ([], [], [], sparse (0), 1);
    expect_equal (v(24), double (0x22201120) + 8192, [name ' sparse FLAG 0']);
    parameters = {sparse([0; 5200229]), sparse(3, 3), sparse(true), sparse([])};
    for s = 1:numel (parameters)
      v = plugin ([], [], [], 0, parameters{s});
      expect_equal ([v(8) v(24)], [1, double(0x22201120) + 8192], sprintf ('%s with sparse parameter %d', name, s));
    end

    integer = sprintf ('The 4th right hand argument, FLAG, passed to %s must be an integer', label);
    cases = {
      {{[], [], []}, 1, sprintf('%s must be called with at least 4 right hand arguments', label)}
      {{[], [], [], 0, 1}, 2, sprintf('%s called with too many left hand arguments', label)}
      {{[], [], [], 0.5, 1}, 1, integer}
      {{[], [], [], NaN, 1}, 1, integer}
      {{[], [], [], Inf, 1}, 1, integer}
      {{[], [], [], [0 0], 1}, 1, integer}
      {{[], [], [], [], 1}, 1, integer}
      {{[], [], [], complex(0, 0), 1}, 1, integer}
      {{[], [], [], '0', 1}, 1, integer}
      {{[], [], [], true, 1}, 1, integer}
      {{[], [], [], 2^31, 1}, 1, integer}
      {{[], [], [], 3, 1}, 1, sprintf('Invalid flag passed to %s', label)}
      {{[], [], [], int32(-3), 1}, 1, sprintf('Invalid flag passed to %s', label)}
      {{[], [], [], sparse(3), 1}, 1, sprintf('Invalid flag passed to %s', label)}
      {{[], [], [], sparse(0.5), 1}, 1, integer}
      {{[], [], [], sparse(NaN), 1}, 1, integer}
      {{[], [], [], sparse([0 0]), 1}, 1, integer}
      {{[], [], [], sparse([0; 3]), 1}, 1, integer}
      {{[], [], [], sparse([]), 1}, 1, integer}
      {{[], [], [], sparse(complex(0, 1)), 1}, 1, integer}
      {{[], [], [], sparse(true), 1}, 1, integer}
    };
    for c = 1:numel (cases)
      [args, nout, expected] = cases{c}{:};
      message = '';
      try
        if (nout == 2)
          [a, b] = plugin (args{:});
        else
          v = plugin (args{:});
        end
      catch err
        message = err.message;
      end
      if (isempty (strfind (message, expected)))
        error ('%s case %d: expected an error containing\n  %s\nbut got\n  %s', name, c, expected, message);
      end
    end
    printf ('%s: sizes vector and argument errors as expected\n', name);
  end
end

function expect_equal (actual, expected, what)
  if (! isequal (actual, expected))
    error ('%s: expected %s, got %s', what, shown (expected), shown (actual));
  end
end

% A value as the message shows it: text quoted, its newlines as \n (Octave's
% mat2str takes no text).
function text = shown (value)
  if (ischar (value))
    text = ['''' strrep(value, "\n", '\n') ''''];
  else
    text = mat2str (value);
  end
end
