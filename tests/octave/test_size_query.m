% The four Octave builds called from the prompt: the sizes vector with one,
% zero and two dialog parameters (and the size method's error as a warning),
% sparse arguments (record-pointer vector,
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
    % method's error reaches the prompt as a warning with the vector.
    for args = {{}, {1, 2}}
      lastwarn ('');
      v = plugin ([], [], [], 0, args{1}{:});
      expected = zeros (38, 1);
      expected([8 20 24]) = [1 5200229 8192];
      expect_equal (v, expected, sprintf ('%s with %d parameters', name, numel (args{1})));
      expect_equal (lastwarn (), sprintf ('Incorrect parameter count\n'), ...
                    sprintf ('%s warning with %d parameters', name, numel (args{1})));
    end
    % With the one parameter nothing is warned.
    lastwarn ('');
    plugin ([], [], [], 0, 1);
    expect_equal (lastwarn (), '', [name ' no warning with one parameter']);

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
    error ('%s: expected %s, got %s', what, mat2str (expected), mat2str (actual));
  end
end
