% I/O definitions with their resources and VarDec names, and the model's one
% target definition, in Octave's MEX runtime: made in one call, found,
% referenced, refused and released in later calls by other blocks, with
% every message compared letter for letter.
function test_probe_definitions ()
  p = @kestovar_probe;
  input_block = p ('block', 'in');
  p ('block', 'out');
  p ('block', 'ref');
  p ('block', 'target', 'model/Target Definition');
  p ('block', 'other');
  check_io_definitions (p, input_block);
  check_target_definition (p);
  probe_released ('definitions');
  printf ('I/O and target definitions across calls: as expected\n');
end

function check_io_definitions (p, input_block)
  % Made in one call: a VarDec definition on a resource, shareable.
  [speed, err] = p ('add_io_definition', 'in', 'speed', 'CAN1', 'analog input', 1, 1);
  probe_expect (err, '', 'create speed');
  probe_expect ({speed.owner, speed.ownerPath, speed.usesVarDec, speed.shareable, speed.behavior, speed.resource}, ...
                {input_block, 'model/in', 1, 1, 'analog input', 'CAN1'}, 'speed as created');
  % A resource definition without a VarDec name, not shareable.
  gear = p ('add_io_definition', 'out', 'gear', 'none', 'digital output', 0, 0);
  probe_expect (gear.resource, 'none', 'resource "none" is an ordinary name');

  % Found and claimed in later calls, by other blocks.
  for k = 1:10
    probe_expect (p ('find_io_definition', 'ref', 'speed').address, speed.address, sprintf ('find speed, call %d', k));
  end
  probe_expect ([p('find', 'ref', 'vardec', 'speed'), p('find', 'ref', 'resource', 'CAN1'), p('find', 'ref', 'resource', 'none')], ...
                [input_block, input_block, p('address', 'out')], 'claims of the definitions');

  % Refusals: an existing name (both variants), a claimed resource.
  [made, err] = p ('add_io_definition', 'ref', 'speed', 'CAN9', 'analog input', 1, 0);
  probe_expect ({made, err}, {[], sprintf(["\nAttempt to create an I/O definition using an existing name: speed\n" ...
                "Another block uses this name: \"model/in\"\nPlease ensure that all I/O definitions use unique names, or use an I/O reference block"])}, ...
                'existing name, shareable');
  [made, err] = p ('add_io_definition', 'ref', 'speed', 'CAN9', 'analog input', 0, 0);
  probe_expect ({made, err}, {[], sprintf(["\nAttempt to create an I/O definition using an existing name: speed\n" ...
                "Another block uses this name: \"model/in\"\nPlease ensure that all I/O definitions use unique names."])}, ...
                'existing name, not shareable');
  probe_expect (p ('find', 'ref', 'resource', 'CAN9'), uint64 (0), 'no resource claimed for an existing name');
  [made, err] = p ('add_io_definition', 'ref', 'torque', 'CAN1', 'analog input', 1, 1);
  probe_expect ({made, err}, {[], sprintf(["\nAnother block has already created the CAN1 resource: \"model/in\"\n" ...
                "Please ensure that all I/O definitions use unique resources, or use an I/O reference block to share a resource."])}, ...
                'claimed resource, shareable');
  [made, err] = p ('add_io_definition', 'ref', 'torque', 'CAN1', 'analog input', 0, 1);
  probe_expect ({made, err}, {[], sprintf(["\nAnother block has already created the CAN1 resource: \"model/in\"\n" ...
                "Please ensure that all I/O definitions use unique resources."])}, 'claimed resource, not shareable');
  probe_expect (p ('find', 'ref', 'vardec', 'torque'), uint64 (0), 'no VarDec claimed for a claimed resource');

  % Neither a VarDec name nor a resource: nothing, not even the name check.
  [made, err] = p ('add_io_definition', 'ref', '9bad', 'NONE', 'x', 1, 0);
  probe_expect ({made, err, p('registry').count}, {[], '', 5}, 'no VarDec name and no resource');
  % A VarDec definition without a resource claims no resource.
  made = p ('add_io_definition', 'ref', 'flag', 'NONE', 'software', 0, 1);
  probe_expect (made.resource, 'NONE', 'VarDec definition without a resource');
  probe_expect (p ('registry').count, 7, 'entries: io_def and vardec added');

  % A creation that fails at its VarDec step gives its resource claim back.
  probe_expect (p ('add_vardec', 'other', 'clutch'), 0, 'VarDec clutch held elsewhere');
  held = sprintf("\nVarDec name not unique: clutch\nAnother block uses this name: \"model/other\"");
  [made, err] = p ('add_io_definition', 'in', 'clutch', 'PWM3', 'pwm output', 0, 1);
  probe_expect ({made, err, p('find', 'ref', 'resource', 'PWM3')}, {[], held, uint64(0)}, 'VarDec step fails, resource given back');
  [made, err] = p ('add_io_definition', 'in', 'clutch', 'PWM3', 'pwm output', 0, 1);
  probe_expect ({made, err}, {[], held}, 'second attempt meets the VarDec name again, not a claim of its own');
  % A resource that differs from a claimed one only by case.
  [made, err] = p ('add_io_definition', 'out', 'brake', 'can1', 'digital input', 0, 0);
  probe_expect ({made, err}, {[], sprintf("\nFailed to create global data reference")}, 'resource in another case');

  % References, checked in later calls.
  probe_expect (p ('check_io_reference', 'ref', 'speed', 'analog input', 1, 1), 1, 'fitting reference');
  references = {
    'gear', 'digital output', 0, 1, "\nThe I/O definition for 'gear' is not a shareable resource:\n\"model/out\"\n"
    'speed', 'analog input', 0, 0, "\nThe I/O definition 'speed' is setup to use a VarDec name, but is referenced by a resource name:\n\"model/in\"\n"
    'gear', 'digital output', 1, 0, "\nThe I/O definition 'gear' is setup to use a resource name, but is referenced by a VarDec name:\n\"model/out\"\n"
    'gear', 'digital input', 0, 0, "\nThe I/O definition 'gear' is setup as a digital output behavior, but is referenced as a digital input behavior:\n\"model/out\""
    'wheel', 'x', 0, 0, "\nCannot find I/O definition by name: 'wheel'\nAn I/O definition must be created before it can be referenced"
  };
  for k = 1:rows (references)
    [name, behavior, by_vardec, shared, message] = references{k, :};
    [fits, err] = p ('check_io_reference', 'ref', name, behavior, by_vardec, shared);
    probe_expect ({fits, err}, {0, sprintf(message)}, sprintf ('reference case %d', k));
  end
  % A behaviour longer than its area is stored cut; the long text no longer fits.
  long = repmat ('b', 1, 400);
  made = p ('add_io_definition', 'out', 'horn', 'DIO7', long, 1, 0);
  probe_expect (made.behavior, long(1:319), 'long behaviour cut to 319');
  probe_expect (p ('check_io_reference', 'ref', 'horn', long, 0, 0), 0, 'long behaviour does not fit');
  probe_expect (p ('check_io_reference', 'ref', 'horn', long(1:319), 0, 0), 1, 'cut behaviour fits');

  % Released in later calls; names, resources and VarDec names free again.
  probe_expect ([p('remove_io_definition', 'ref', 'speed'), p('remove_io_definition', 'in', 'gear'), ...
                 p('remove_io_definition', 'out', 'flag'), p('remove_io_definition', 'ref', 'horn')], [1 1 1 1], 'removals');
  probe_expect ([p('remove_io_definition', 'ref', 'speed'), p('remove_io_definition', 'ref', 'a-b')], [0 0], ...
                'removal of a removed and a malformed name');
  [found, err] = p ('find_io_definition', 'ref', 'speed');
  probe_expect ({found, err}, {[], sprintf("\nCannot find I/O definition by name: 'speed'\nAn I/O definition must be created before it can be referenced")}, ...
                'find after removal');
  made = p ('add_io_definition', 'other', 'speed', 'CAN1', 'analog input', 0, 1);
  probe_expect (made.ownerPath, 'model/other', 'name, resource and VarDec name used again');
  probe_expect (p ('remove_io_definition', 'other', 'speed'), 1, 'removed again');
  % The failed creations left nothing; the VarDec name held elsewhere is released.
  probe_expect ([p('remove', 'in', 'resource', 'PWM3'), p('remove_vardec', 'other', 'clutch')], [0 1], 'no left-over claims');
end

function check_target_definition (p)
  module = sprintf ("\nThis block may only be used in a module-level Kestovar target.");
  multi = sprintf ("\nThis block may not be used more than once in a module.\nThe current target is selected as a multi-instance component and may be used more than once");
  current = sprintf ("\nThis block may not be used in the current Kestovar target.");

  % No target definition: every placement passes, kind 0, a reported find.
  probe_expect ([p('check_target_placement', 'in', 1), p('check_target_placement', 'in', -5), p('target_kind', 'in')], ...
                [1 1 0], 'no target definition');
  [found, err] = p ('find_target_definition', 'in', 0);
  probe_expect ({found, err}, {[], ''}, 'silent find without a target');
  [found, err] = p ('find_target_definition', 'in', 1);
  probe_expect ({found, err}, {[], sprintf("\nCannot find Kestovar target definition.\nA target definition block must be placed into each Kestovar model")}, ...
                'reported find without a target');

  % One call adds it; later calls by other blocks find it and are placed by it.
  target = p ('add_target_definition', 'target', 2);
  probe_expect ({target.ownerPath, target.kind}, {'model/Target Definition', 2}, 'target as added');
  [second, err] = p ('add_target_definition', 'other', 1);
  probe_expect ({second, err}, {[], sprintf("\nOnly one Target Definition block may exist in the model.\nAnother block was found at: \"model/Target Definition\"")}, ...
                'second target definition');
  probe_expect (p ('find_target_definition', 'in', 1).address, target.address, 'the first stays');
  placements = {
    % kind, maxKind, result, message
    2, 2, 1, ''
    2, 3, 1, ''
    2, 1, 0, module
    3, 1, 0, module
    3, 2, 0, multi
    4, 2, 0, current
    -1, -1, 1, ''
    -1, -2, 0, current
  };
  for k = 1:rows (placements)
    [kind, max_kind, result, message] = placements{k, :};
    if (p ('target_kind', 'ref') != kind)
      probe_expect (p ('remove_target_definition', 'in'), 1, sprintf ('placement case %d: removal', k));
      p ('add_target_definition', 'target', kind);
    end
    [placed, err] = p ('check_target_placement', 'ref', max_kind);
    probe_expect ({placed, err}, {result, message}, sprintf ('placement case %d', k));
  end
  probe_expect ([p('remove_target_definition', 'other'), p('remove_target_definition', 'other')], [1 0], ...
                'removal, then none to remove');
end
